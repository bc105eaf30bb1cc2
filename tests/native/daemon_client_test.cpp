#include <gtest/gtest.h>

#include "core/daemon_client.h"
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

struct RequestCase {
    const char* name;
    const char* method;
    const char* path;
    std::optional<std::string_view> token;
    std::optional<std::string_view> body;
    std::string expected_after_host;  // everything after the Host line
};

TEST(DaemonRequest, WritesTheRequestBytesExactly) {
    const std::string common = "Connection: close\r\nAccept: application/json\r\n";
    const RequestCase cases[] = {
        {"GET without token or body", "GET", "/health", std::nullopt, std::nullopt, common + "Content-Length: 0\r\n\r\n"},
        {"POST {} with token", "POST", "/daemon/repair", "tok-1", "{}",
         common + "Content-Length: 2\r\nx-quorvex-token: tok-1\r\nContent-Type: application/json\r\n\r\n{}"},
        {"POST with an empty body", "POST", "/daemon/repair", "t", "", common + "Content-Length: 0\r\nx-quorvex-token: t\r\n\r\n"},
        {"empty token still sends the line", "POST", "/rpc", "", "{}",
         common + "Content-Length: 2\r\nx-quorvex-token: \r\nContent-Type: application/json\r\n\r\n{}"},
        {"length counts UTF-8 bytes", "POST", "/rpc", "t", "{\"k\":\"\xC3\xA9\xE2\x82\xAC\"}",
         common + "Content-Length: 13\r\nx-quorvex-token: t\r\nContent-Type: application/json\r\n\r\n{\"k\":\"\xC3\xA9\xE2\x82\xAC\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon;
        daemon.route(std::string(c.method) + " " + c.path, Reply::json("{}"));
        const Context context = context_for(daemon);
        auto answer = daemon_request(context, c.method, c.path, c.token, c.body);
        ASSERT_TRUE(answer.ok()) << answer.error();
        const std::string expected = std::string(c.method) + " " + c.path +
                                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(daemon.port()) + "\r\n" + c.expected_after_host;
        ASSERT_EQ(daemon.requests().size(), 1u);
        EXPECT_EQ(daemon.requests()[0], expected);
        EXPECT_EQ(daemon_request_text(context, c.method, c.path, c.token, c.body), expected);
    }
}

struct AnswerCase {
    const char* name;
    Reply reply;
    std::optional<std::string> json;   // the value it yields, as compact text
    std::optional<std::string> error;  // or the exact error (a prefix when it ends in "*")
    // The body as passed on unread (daemon_request_json_text), when it is
    // not the compact text above.
    std::optional<std::string> text = std::nullopt;
};

void expect_error(const std::string& error, const std::string& expected) {
    if (expected.back() == '*') EXPECT_EQ(error.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << error;
    else EXPECT_EQ(error, expected);
}

TEST(DaemonRequest, TakesAnswersApart) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    const AnswerCase cases[] = {
        {"an error status with a JSON body is an answer",
         Reply::json(R"({"error":"unauthorized"})", 401),
         R"({"error":"unauthorized"})",
         {}},
        {"a bare string", Reply::json(R"("ok")"), R"("ok")", {}},
        {"the body may hold CR LF CR LF itself", Reply::raw(head + "{\"a\":\r\n\r\n1}"), R"({"a":1})", {}, "{\"a\":\r\n\r\n1}"},
        {"members keep their order", Reply::json(R"({"z":1,"a":2})"), R"({"z":1,"a":2})", {}},
        {"the length header plays no part", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n[1, 2]"), "[1,2]", {}, "[1, 2]"},
        {"white space around the value is dropped, inside it kept",
         Reply::raw(head + " \r\n\t{\"a\": 1.50, \"s\": \"\\u00e9 \"}\n "),
         "{\"a\":1.5,\"s\":\"\xC3\xA9 \"}",
         {},
         "{\"a\": 1.50, \"s\": \"\\u00e9 \"}"},
        {"no blank line",
         Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n{}"),
         {},
         "Daemon returned an invalid HTTP response"},
        {"LF-only lines",
         Reply::raw("HTTP/1.1 200 OK\nContent-Type: application/json\n\n{}"),
         {},
         "Daemon returned an invalid HTTP response"},
        {"nothing at all", Reply::raw(""), {}, "Daemon returned an invalid HTTP response"},
        {"invalid UTF-8", Reply::raw(head + "\"\xFF\""), {}, "stream did not contain valid UTF-8"},
        {"invalid UTF-8 in the head", Reply::raw("HTTP/1.1 200 \xC3\r\n\r\n{}"), {}, "stream did not contain valid UTF-8"},
        {"empty body", Reply::raw(head), {}, "parse error at line 1, column 1: *"},
        {"chunked body",
         Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"),
         {},
         "parse error at line 2, column *"},
        {"trailing garbage", Reply::raw(head + "{} x"), {}, "parse error at line 1, column 4: *"},
        {"a byte-order mark before the body", Reply::raw(head + "\xEF\xBB\xBF{}"), {}, "parse error at line 1, column 1: unexpected byte"},
        {"a zero byte after the body", Reply::raw(head + std::string("{}\0{}", 5)), {}, "parse error at line 1, column 3: unexpected byte"},
        {"nested 128 deep",
         Reply::raw(head + std::string(128, '[') + std::string(128, ']')),
         {},
         "parse error at line 1, column 128: nesting deeper than 127 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon;
        daemon.route("GET /health", c.reply);
        auto answer = daemon_request(context_for(daemon), "GET", "/health");
        auto text = daemon_request_json_text(context_for(daemon), "GET", "/health");
        if (c.json) {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(to_json_text(answer.value()), *c.json);
            ASSERT_TRUE(text.ok()) << text.error();
            EXPECT_EQ(text.value(), c.text.value_or(*c.json));
        } else {
            ASSERT_FALSE(answer.ok());
            expect_error(answer.error(), *c.error);
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error(), answer.error());
        }
    }
}

TEST(DaemonRequest, ASilentDaemonEndsWithTheReceiveTimeout) {
    FakeDaemon daemon;
    daemon.route("GET /health", Reply::silent_after("HTTP/1.1 200 OK\r\n\r\n{\"partial\":"));
    auto answer = daemon_request(context_for(daemon), "GET", "/health");
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
    EXPECT_EQ(answer.error().back(), ')');
}

TEST(DaemonRequest, AnswersAreCappedByWhatTheEndpointCarries) {
    // The app's own limits: the probes hold a few short members, a control
    // endpoint a short record; an RPC answer carries a place's scripts, which
    // the 9 MiB one stands for (its own cap, far above, is lowered here to
    // 12 MiB to show it refusing without a quarter gigabyte of answer).
    const std::string probe_sized(20 * 1024, 'x');
    const std::string nine_mib(9 * 1024 * 1024, 'x');
    const std::string thirteen_mib(13 * 1024 * 1024, 'x');
    const struct {
        const char* route;
        std::string body;
        std::optional<std::string> error;
    } cases[] = {
        {"GET /health", "\"" + probe_sized + "\"", "Daemon response too large (over 16 KiB)"},
        {"GET /auth-token", "{\"token\":\"" + probe_sized + "\"}", "Daemon response too large (over 16 KiB)"},
        {"GET /health", R"({"version":"1.4.2","uptime":3600})", std::nullopt},
        {"POST /rpc", "\"" + nine_mib + "\"", std::nullopt},
        {"POST /rpc", "\"" + thirteen_mib + "\"", "Daemon response too large (over 12 MiB)"},
        {"POST /daemon/repair", "\"" + nine_mib + "\"", "Daemon response too large (over 8 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " with " + std::to_string(c.body.size()) + " bytes");
        FakeDaemon daemon;
        daemon.route(c.route, Reply::json(c.body));
        Context context = context_for(daemon);
        context.daemon_io_timeout = std::chrono::milliseconds(4000);
        context.daemon_rpc_answer_limit = std::size_t{12} << 20;
        const std::string_view route = c.route;
        const auto space = route.find(' ');
        auto answer = daemon_request(context, route.substr(0, space), route.substr(space + 1), "t", "{}");
        if (c.error) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), *c.error);
        } else {
            EXPECT_TRUE(answer.ok()) << answer.error();
        }
    }
}

TEST(DaemonRequest, ADaemonTricklingItsAnswerEndsAtTheRequestDeadline) {
    // Every byte comes well within the per-read limit; the whole answer
    // would take seven seconds.
    FakeDaemon daemon;
    daemon.route("GET /health", Reply::trickled("HTTP/1.1 200 OK\r\n\r\n\"" + std::string(50, 'x') + "\"", std::chrono::milliseconds(100)));
    Context context = context_for(daemon);
    context.daemon_request_deadline = std::chrono::milliseconds(800);
    auto answer = daemon_request(context, "GET", "/health");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Daemon did not answer within 800 ms");
}

TEST(DaemonRequest, AListenerThatNeverAcceptsEndsAtTheRequestDeadline) {
    test::StalledListener listener;
    if (!listener.stalled()) GTEST_SKIP() << "could not set up a listener that never accepts";
    Context context;
    context.daemon_port = listener.port();
    context.daemon_io_timeout = std::chrono::milliseconds(300);
    context.daemon_request_deadline = std::chrono::milliseconds(600);
    // Every request, not only the first: none gets through the full queue.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto answer = daemon_request(context, "GET", "/health");
        ASSERT_FALSE(answer.ok()) << attempt;
        EXPECT_EQ(answer.error(), "Daemon did not answer within 600 ms") << attempt;
    }
}

TEST(DaemonRequest, NoDaemonGivesTheConnectError) {
    Context context;
    context.daemon_port = test::unused_port();
    auto answer = daemon_request(context, "GET", "/health");
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(" (os error "), std::string::npos) << answer.error();
}

TEST(DaemonRequest, TheAppLimits) {
    const Context context;
    EXPECT_EQ(context.daemon_io_timeout, std::chrono::milliseconds(4000));
    EXPECT_EQ(context.daemon_request_deadline, std::chrono::milliseconds(10000));
    EXPECT_EQ(context.daemon_probe_answer_limit, std::size_t{16} * 1024);
    EXPECT_EQ(context.daemon_answer_limit, std::size_t{8} * 1024 * 1024);
    EXPECT_EQ(context.daemon_rpc_answer_limit, std::size_t{256} * 1024 * 1024);
    EXPECT_EQ(context.daemon_host, "127.0.0.1");
    EXPECT_EQ(context.daemon_port, 45678);
}

}  // namespace
}  // namespace tarnwick
