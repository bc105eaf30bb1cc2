// The invoke bridge's messages: decoding, refusals, replies, and the round
// trip through the real command table.

#include "shell/invoke_protocol.h"
#include "shell/tests/inline_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::shell {
namespace {

// Commands that need neither a daemon nor a real profile: the place cache
// is looked for in a folder that does not exist.
Context quiet_context() {
    Context context;
    context.env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA" || name == "APPDATA" || name == "HOME") return "tarnwick-no-such-folder";
        return std::nullopt;
    };
    context.daemon_port = 9;  // nothing listens there
    context.daemon_io_timeout = std::chrono::milliseconds(200);
    return context;
}

std::vector<Json> replies_to(std::string_view message) {
    std::vector<Json> replies;
    const Context context = quiet_context();
    test::InlineRunner runner;
    submit_invoke_message(runner, context, message, [&](std::string reply) {
        Result<Json> parsed = parse_json(reply);
        ASSERT_TRUE(parsed.ok()) << reply;
        replies.push_back(parsed.value());
    });
    return replies;
}

Json only_reply_to(std::string_view message) {
    std::vector<Json> replies = replies_to(message);
    EXPECT_EQ(replies.size(), 1u) << message;
    return replies.empty() ? Json() : replies.front();
}

TEST(InvokeProtocol, ACallIsRunAndAnsweredWithItsId) {
    const Json reply = only_reply_to(R"({"id":7,"command":"list_projects","args":{}})");
    EXPECT_EQ(reply, Json::parse(R"({"id":7,"ok":true,"value":[]})"));
    EXPECT_EQ(reply.begin().key(), "id") << "the id comes first";

    const Json named = only_reply_to(R"({"id":"call-1","command":"list_projects"})");
    EXPECT_EQ(named["id"], "call-1");
    EXPECT_EQ(named["ok"], true);
}

// The windows' path: the call runs on the worker, its reply comes back
// through what the window posts to its UI thread; a refusal needs no worker.
TEST(InvokeProtocol, SubmittedCallsAreRepliedThroughTheUiThreadRefusalsAtOnce) {
    std::mutex lock;
    std::deque<UiTask> posted;
    CommandWorker worker([&](UiTask task) {
        std::lock_guard guard(lock);
        posted.push_back(std::move(task));
    });
    const Context context = quiet_context();
    std::vector<std::string> replies;
    const auto collect = [&](std::string reply) { replies.push_back(std::move(reply)); };

    submit_invoke_message(worker, context, "not json", collect);
    ASSERT_EQ(replies.size(), 1u) << "a refusal is answered on the spot";
    EXPECT_NE(replies[0].find("\"ok\":false"), std::string::npos) << replies[0];

    submit_invoke_message(worker, context, R"({"id":"a","command":"list_projects"})", collect);
    submit_invoke_message(worker, context, R"({"id":"b","command":"App_Status"})", collect);
    EXPECT_EQ(replies.size(), 1u) << "a call is answered only through the UI thread";
    for (int waited = 0; waited < 3000; ++waited) {
        {
            std::lock_guard guard(lock);
            if (posted.size() == 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (UiTask& task : posted) task();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(Json::parse(replies[1]), Json::parse(R"({"id":"a","ok":true,"value":[]})"));
    EXPECT_EQ(Json::parse(replies[2]), Json::parse(R"({"id":"b","ok":false,"error":"Command App_Status not found"})"));
}

TEST(InvokeProtocol, CommandErrorsAreRejectionsWithTheirText) {
    struct Case {
        const char* message;
        const char* error_part;
    };
    const Case cases[] = {
        {R"({"id":1,"command":"App_Status","args":{}})", "Command App_Status not found"},
        {R"({"id":2,"command":"set_autostart","args":{"enabled":"true"}})", "enabled"},
        {R"({"id":3,"command":"set_autostart","args":{}})", "enabled"},
        {R"({"id":4,"command":"daemon_rpc","args":{"messageType":1,"placeId":"p","payload":{}}})", "messageType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Json reply = only_reply_to(c.message);
        EXPECT_EQ(reply["id"], parse_json(c.message).value()["id"]);
        EXPECT_EQ(reply["ok"], false);
        ASSERT_TRUE(reply["error"].is_string());
        EXPECT_NE(reply["error"].get<std::string>().find(c.error_part), std::string::npos) << reply["error"];
        EXPECT_FALSE(reply.contains("value"));
    }
}

TEST(InvokeProtocol, MalformedMessagesAreRefusedNeverRun) {
    struct Case {
        std::string message;
        Json id;  // the id the refusal carries
        const char* reason_part;
    };
    const std::vector<Case> cases = {
        {"not json", nullptr, "parse error"},
        {"", nullptr, "parse error"},
        {R"({"id":1,"command":"app_status"} trailing)", nullptr, "parse error"},
        {R"(["app_status"])", nullptr, "expected an object, found an array"},
        {R"({"command":"app_status","args":{}})", nullptr, "no id"},
        {R"({"id":{"n":1},"command":"app_status"})", nullptr, "the id is an object"},
        {R"({"id":null,"command":"app_status"})", nullptr, "the id is null"},
        {R"({"id":5,"args":{}})", 5, "the command must be a string, found missing"},
        {R"({"id":5,"command":["app_status"]})", 5, "the command must be a string, found an array"},
        {R"({"id":6,"command":"set_autostart","args":"{\"enabled\":true}"})", 6, "the arguments must be an object, found a string"},
        {R"({"id":6,"command":"list_projects","args":[1]})", 6, "the arguments must be an object, found an array"},
        {std::string(200, '[') + std::string(200, ']'), nullptr, "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        const Json reply = only_reply_to(c.message);
        EXPECT_EQ(reply["id"], c.id);
        EXPECT_EQ(reply["ok"], false);
        const std::string error = reply["error"].get<std::string>();
        EXPECT_EQ(error.rfind("Malformed invoke message: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
    }
}

TEST(InvokeProtocol, AMessageAboveSixteenMebibytesIsRefusedUnparsed) {
    // Valid JSON with an id, so only its size can be the reason.
    std::string message = R"({"id":1,"command":"list_projects","args":{"pad":")";
    message += std::string(max_invoke_message_bytes, 'x') + "\"}}";
    DecodedMessage decoded = decode_invoke_message(message);
    EXPECT_FALSE(decoded.call.has_value());
    const Json reply = parse_json(decoded.refusal).value();
    EXPECT_EQ(reply["id"], 1) << "the page's call must settle: its leading id is answered";
    EXPECT_NE(reply["error"].get<std::string>().find("larger than 16 MiB"), std::string::npos);

    // Only an id in the place the page's script writes it is taken unread.
    const std::string pad(max_invoke_message_bytes, ' ');
    for (const std::string& unread : {R"({"command":"x","id":3,"a":")" + pad + "\"}", R"({ "id":3,")" + pad + "\"}",
                                      R"({"id":"3","a":")" + pad + "\"}", R"({"id":3)" + pad + "}"}) {
        const Json refused = parse_json(decode_invoke_message(unread).refusal).value();
        EXPECT_EQ(refused["id"], nullptr) << unread.substr(0, 20);
    }

    // At the limit itself the message is read.
    std::string at_limit = R"({"id":2,"command":"list_projects","args":{"pad":")";
    at_limit += std::string(max_invoke_message_bytes - at_limit.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(at_limit.size(), max_invoke_message_bytes);
    EXPECT_TRUE(decode_invoke_message(at_limit).call.has_value());
}

TEST(InvokeProtocol, OnlyReadsAreTaggedForMergingAndTheTagNamesTheWholeCall) {
    struct Case {
        const char* message;
        bool read;
    };
    const Case cases[] = {
        {R"({"id":1,"command":"app_status"})", true},
        {R"({"id":1,"command":"list_projects","args":{}})", true},
        {R"({"id":1,"command":"daemon_rpc","args":{"messageType":"script:list","placeId":"7","payload":{}}})", true},
        {R"({"id":1,"command":"daemon_rpc","args":{"messageType":"git:githubStatus","placeId":"__global__","payload":{}}})", true},
        {R"({"id":1,"command":"daemon_rpc","args":{"messageType":"git:githubDeviceStart","placeId":"__global__","payload":{}}})", false},
        {R"({"id":1,"command":"daemon_rpc","args":{"messageType":["script:list"]}})", false},
        {R"({"id":1,"command":"stop_daemon"})", false},
        {R"({"id":1,"command":"install_bridge_plugin"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandTag tag = command_tag(*decode_invoke_message(c.message).call, 4);
        EXPECT_EQ(tag.document, 4u);
        EXPECT_EQ(!tag.read.empty(), c.read);
    }
    // Reads of different places are different reads.
    const auto tag_of = [](const char* message) { return command_tag(*decode_invoke_message(message).call, 1).read; };
    EXPECT_NE(tag_of(R"({"id":1,"command":"daemon_rpc","args":{"messageType":"git:status","placeId":"1","payload":{}}})"),
              tag_of(R"({"id":2,"command":"daemon_rpc","args":{"messageType":"git:status","placeId":"2","payload":{}}})"));
    EXPECT_EQ(tag_of(R"({"id":1,"command":"daemon_rpc","args":{"placeId":"1","messageType":"git:status","payload":{}}})"),
              tag_of(R"({"id":2,"command":"daemon_rpc","args":{"messageType":"git:status","payload":{},"placeId":"1"}})"));
}

TEST(InvokeProtocol, DecodingKeepsTheArgumentsAsAnObjectText) {
    DecodedMessage decoded = decode_invoke_message(R"({"id":3,"command":"save_ai_config","args":{"model":"m","aiMaxTokens":5}})");
    ASSERT_TRUE(decoded.call.has_value());
    EXPECT_EQ(decoded.call->id, 3);
    EXPECT_EQ(decoded.call->command, "save_ai_config");
    EXPECT_EQ(Json::parse(decoded.call->args), Json::parse(R"({"model":"m","aiMaxTokens":5})"));

    for (const char* bare : {R"({"id":4,"command":"app_status"})", R"({"id":4,"command":"app_status","args":null})"}) {
        DecodedMessage without = decode_invoke_message(bare);
        ASSERT_TRUE(without.call.has_value()) << bare;
        EXPECT_EQ(without.call->args, "{}") << bare;
    }
}

// A place's every source through the bridge's whole path: the daemon's
// answer of 100 MB, relayed by daemon_rpc on the worker's side, reaches the
// UI thread as a reply that carries it unchanged but for its non-ASCII
// characters, written as escapes.
TEST(InvokeProtocol, AHundredMegabyteDaemonAnswerIsRepliedWhole) {
    const std::string answer = tarnwick::test::large_script_list_answer(std::size_t{100} * 1000 * 1000);
    tarnwick::test::FakeDaemon daemon;
    daemon.route("GET /auth-token", tarnwick::test::Reply::json(R"({"token":"t"})"));
    daemon.route("POST /rpc", tarnwick::test::Reply::json(answer));
    Context context = quiet_context();
    context.daemon_port = daemon.port();
    context.daemon_io_timeout = std::chrono::milliseconds(4000);
    test::InlineRunner runner;
    std::vector<std::string> replies;
    submit_invoke_message(runner, context,
                          R"({"id":12,"command":"daemon_rpc","args":{"messageType":"script:list","placeId":"4483381587",)"
                          R"("payload":{"includeSource":true,"includeDeleted":false}}})",
                          [&](std::string reply) { replies.push_back(std::move(reply)); });
    ASSERT_EQ(replies.size(), 1u);
    // The one non-ASCII character of the answer's sources comes as its escape.
    std::string expected = R"({"id":12,"ok":true,"value":)";
    for (std::size_t at = 0, next = 0; at < answer.size(); at = next + 3) {
        next = std::min(answer.find("\xE2\x9C\x93", at), answer.size());
        expected.append(answer, at, next - at);
        if (next < answer.size()) expected += "\\u2713";
    }
    expected += '}';
    const std::string& reply = replies.front();
    ASSERT_EQ(reply.size(), expected.size()) << reply.substr(0, 300);
    EXPECT_TRUE(reply == expected) << "the answer was changed on its way";
}

TEST(InvokeProtocol, RepliesCarryTheResultAsJsonAndErrorsAsText) {
    EXPECT_EQ(invoke_reply(9, CommandAnswer{true, R"({"a":[1,2]})"}), R"({"id":9,"ok":true,"value":{"a":[1,2]}})");
    EXPECT_EQ(invoke_reply("x", CommandAnswer{false, "Daemon said \"no\"\n"}), R"({"id":"x","ok":false,"error":"Daemon said \"no\"\n"})");
    // Error texts from the system may hold bytes that are not UTF-8; the
    // reply stays valid JSON.
    const std::string reply = invoke_reply(1, CommandAnswer{false, "bad \xff byte"});
    ASSERT_TRUE(parse_json(reply).ok()) << reply;
}

TEST(InvokeProtocol, AResultIsRepliedInAsciiWithTheSameMeaning) {
    // é (2 bytes), ✓ (3 bytes), 😀 (4 bytes: a surrogate pair), and escapes
    // the result already held, which stay as they are.
    const std::string result = "{\"s\":\"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \\u00e9 \\\\ \\\"\",\"n\":[1.50]}";
    const std::string reply = invoke_reply(3, CommandAnswer{true, result});
    EXPECT_EQ(reply, R"({"id":3,"ok":true,"value":{"s":"caf\u00e9 \u2713 \ud83d\ude00 \u00e9 \\ \"","n":[1.50]}})");
    const Result<Json> parsed = parse_json(reply);
    ASSERT_TRUE(parsed.ok()) << reply;
    EXPECT_EQ(parsed.value()["value"], parse_json(result).value());
}

}  // namespace
}  // namespace tarnwick::shell
