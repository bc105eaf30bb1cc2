#include <gtest/gtest.h>

#include <regex>

#include "core/daemon_rpc.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using test::FakeDaemon;
using test::Reply;

Context context_for(const FakeDaemon& daemon) {
    Context context;
    context.env = test::env_table({});
    context.daemon_port = daemon.port();
    context.daemon_io_timeout = std::chrono::milliseconds(300);
    return context;
}

std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

Json parse(std::string_view text) { return parse_json(text).value(); }

TEST(RpcEnvelope, SortsKeysAtEveryLevelAndDefaultsBlankPlaces) {
    struct Case {
        const char* place_id;
        const char* payload;
        std::string expected_place;
        std::string expected_payload;
    };
    const Case cases[] = {
        {" \t", R"({"b":1,"a":{"d":2,"c":3}})", "__global__", R"({"a":{"c":3,"d":2},"b":1})"},
        {"", "null", "__global__", "{}"},
        {"\n\r\xE3\x80\x80", "[1,2]", "__global__", "{}"},
        {" 123 ", R"("text")", " 123 ", "{}"},
        {"42", "7", "42", "{}"},
        {"42", R"({"k":[{"z":1,"y":2}],"\u00e9":"\u00e9","q":"\"\\\n"})", "42", R"({"k":[{"y":2,"z":1}],"q":"\"\\\n","é":"é"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place_id);
        const std::string text = rpc_envelope_text("git:status", c.place_id, parse(c.payload), "desktop-1-2");
        const std::string expected = "{\"payload\":" + c.expected_payload + ",\"placeId\":" + SortedJson(c.expected_place).dump() +
                                     ",\"requestId\":\"desktop-1-2\",\"type\":\"git:status\",\"version\":\"1\"}";
        EXPECT_EQ(text, expected);
    }
}

TEST(RpcEnvelope, RequestIdCarriesTimeAndProcess) {
    const std::uint64_t before = platform::unix_time_ms();
    const std::string id = make_request_id();
    const std::uint64_t after = platform::unix_time_ms();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(id, parts, std::regex("desktop-([0-9]+)-([0-9]+)"))) << id;
    const std::uint64_t ms = std::stoull(parts[1]);
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    EXPECT_EQ(std::stoull(parts[2]), platform::process_id());
}

TEST(DaemonRpc, FetchesATokenThenPostsTheEnvelope) {
    FakeDaemon daemon;
    daemon.route("GET /auth-token", Reply::json(R"({"token":"s3cret"})"));
    daemon.route("POST /rpc", Reply::json(R"({"type":"error","payload":{"message":"no such place"}})"));
    auto answer = daemon_rpc(context_for(daemon), "", "", parse(R"({"b":1})"));
    // A refusal envelope is still the command's answer.
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), R"({"type":"error","payload":{"message":"no such place"}})");

    ASSERT_EQ(daemon.connections(), 2u);
    const auto requests = daemon.requests();
    EXPECT_EQ(requests[0].rfind("GET /auth-token HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("POST /rpc HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requests[1].find("\r\nx-quorvex-token: s3cret\r\n"), std::string::npos);
    const Json sent = parse(body_of(requests[1]));
    EXPECT_EQ(sent["type"], "");
    EXPECT_EQ(sent["placeId"], "__global__");
    EXPECT_EQ(sent["version"], "1");
}

TEST(FetchAuthToken, TakesOnlyAStringTokenMember) {
    struct Case {
        const char* answer;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {R"({"token":"abc"})", "abc"},        {R"({"token":""})", ""},           {R"({"token":5})", std::nullopt},
        {R"({"token":{}})", std::nullopt},    {R"({"token":[]})", std::nullopt}, {R"({"token":null})", std::nullopt},
        {R"({"other":"abc"})", std::nullopt}, {R"(["token"])", std::nullopt},    {R"("abc")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        FakeDaemon daemon;
        daemon.route("GET /auth-token", Reply::json(c.answer));
        auto token = fetch_auth_token(context_for(daemon));
        if (c.token) {
            ASSERT_TRUE(token.ok()) << token.error();
            EXPECT_EQ(token.value(), *c.token);
        } else {
            ASSERT_FALSE(token.ok());
            EXPECT_EQ(token.error(), "Daemon did not return an auth token");
        }
    }
}

TEST(FetchAuthToken, ATokenAnswerWithOtherBytesAroundTheValueIsRefused) {
    for (const std::string& body : {std::string("\xEF\xBB\xBF{\"token\":\"abc\"}"), std::string("{\"token\":\"abc\"}\0x", 16)}) {
        FakeDaemon daemon;
        daemon.route("GET /auth-token", Reply::json(body));
        auto token = fetch_auth_token(context_for(daemon));
        ASSERT_FALSE(token.ok());
        EXPECT_EQ(token.error().rfind("parse error at line 1, column ", 0), 0u) << token.error();
        EXPECT_NE(token.error().find("unexpected byte"), std::string::npos) << token.error();
    }
}

TEST(DaemonRpc, NoTokenMeansNoRpcRequest) {
    FakeDaemon daemon;
    daemon.route("GET /auth-token", Reply::json(R"({"token":7})"));
    daemon.route("POST /rpc", Reply::json("{}"));
    auto answer = daemon_rpc(context_for(daemon), "script:list", "1", Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Daemon did not return an auth token");
    EXPECT_EQ(daemon.connections(), 1u);
}

TEST(DaemonRpc, AnEmptyTokenIsSentOnAnEmptyLine) {
    FakeDaemon daemon;
    daemon.route("GET /auth-token", Reply::json(R"({"token":""})"));
    daemon.route("POST /rpc", Reply::json("{}"));
    ASSERT_TRUE(daemon_rpc(context_for(daemon), "script:list", "1", Json::object()).ok());
    EXPECT_NE(daemon.requests().at(1).find("\r\nx-quorvex-token: \r\n"), std::string::npos);
}

TEST(DaemonRpc, ADaemonThatIsDownFailsWithTheConnectError) {
    Context context;
    context.daemon_port = test::unused_port();
    auto answer = daemon_rpc(context, "script:list", "1", Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
}

TEST(DaemonRpc, TheRpcFailureIsPassedOn) {
    FakeDaemon daemon;
    daemon.route("GET /auth-token", Reply::json(R"({"token":"t"})"));
    daemon.route("POST /rpc", Reply::raw("HTTP/1.1 200 OK\n\n{}"));
    auto answer = daemon_rpc(context_for(daemon), "script:list", "1", Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Daemon returned an invalid HTTP response");
}

}  // namespace
}  // namespace tarnwick
