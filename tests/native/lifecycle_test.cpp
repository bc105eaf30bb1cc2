/*
 * Runs the daemon's start, stop, restart and control commands against a fake HTTP daemon and a
 * fake executable that logs the verb of each run. The fixture replaces the context's sleep with
 * one that only records, so no test sits through a wait and each can check where the wait fell
 * among the daemon's connections. Outcomes are read from three places: the JSON answer, the
 * requests the fake daemon received and the lines in the verb file. Launched processes log on
 * their own time, so the verb file is polled rather than read once.
 */
#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/layout.h"
#include "core/lifecycle.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;
using test::FakeDaemon;
using test::Reply;

// The request must hold the blank line that ends its headers; the 4 skips that separator's own
// characters.
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
std::string request_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }

class LifecycleTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the context needs the folder's path and the daemon's
    // port, so both must stay above it.
    test::TempDir root;
    FakeDaemon daemon;
    test::TestContext test = test::make_test_context(root.path(), daemon.port());
    // A reference, not a copy, so the sleep that SetUp installs is also the one the commands under
    // test call.
    const Context& context = test.context;
    std::string record = test::join(root.path(), "verbs.txt");
    // How many connections the daemon had seen when each wait began.
    std::vector<std::size_t> connections_at_wait;

    // Noting the connection count beside each duration is what lets a test tell a wait taken
    // before a request from one taken after it.
    void SetUp() override {
        test.context.sleep = [this](milliseconds duration) {
            test.waits->push_back(duration);
            connections_at_wait.push_back(daemon.connections());
        };
    }

    void install_daemon() { test::write_fake_exe(daemon_exe_path(context), {"{}", 0, false, record}); }

    // Without these two routes the fake still accepts connections but hands out no token, which is
    // how the tests here get a daemon that counts as down.
    void daemon_up() {
        daemon.route("GET /health", Reply::json(R"({"version":"1"})"));
        daemon.route("GET /auth-token", Reply::json(R"({"token":"tok"})"));
    }

    std::vector<std::string> request_lines() const {
        std::vector<std::string> lines;
        for (const auto& request : daemon.requests()) lines.push_back(request_line(request));
        return lines;
    }
};

TEST_F(LifecycleTest, StartWithNothingInstalledFailsAfterItsWait) {
    const Json result = start_daemon(context);
    const std::string expected = "Installed daemon not found at " + path_text(daemon_exe_path(context));
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["message"], expected);
    EXPECT_EQ(result["status"]["lastError"], expected);
    EXPECT_EQ(result["status"]["daemonInstalled"], false);
    // The wait is taken even though nothing was launched.
    EXPECT_EQ(*test.waits, std::vector<milliseconds>{milliseconds(900)});
    std::vector<std::string> keys;
    for (const auto& item : result.items()) keys.push_back(item.key());
    // Compared in order. Sorted keys would give message, status, success, so this also fails if
    // the JSON type stops keeping insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "message", "status"}));
}

TEST_F(LifecycleTest, StartAndStopLaunchTheExecutableWithTheirVerb) {
    install_daemon();
    const Json started = start_daemon(context);
    EXPECT_EQ(started["success"], true);
    EXPECT_EQ(started["message"], "Daemon start requested.");
    EXPECT_TRUE(started["status"]["lastError"].is_null());
    // The detached start and the snapshot's status run may log in either order.
    EXPECT_NE(test::wait_for_lines(record, 2, milliseconds(3000)).find("start\n"), std::string::npos);

    // Stopping a daemon that is not running still launches the verb.
    const Json stopped = stop_daemon(context);
    // Success means that the launch worked, not that a daemon was seen to stop.
    EXPECT_EQ(stopped["success"], true);
    EXPECT_EQ(stopped["message"], "Daemon stop requested.");
    // Two lines per command: start and its status run, then stop and its status run, make 4.
    const std::string verbs = test::wait_for_lines(record, 4, milliseconds(3000));
    EXPECT_NE(verbs.find("stop\n"), std::string::npos) << verbs;
    EXPECT_EQ(*test.waits, (std::vector<milliseconds>{milliseconds(900), milliseconds(600)}));
    // Each wait comes before its snapshot probes the daemon.
    // (Each snapshot probes /health, which the bare fake answers, then /auth-token.)
    EXPECT_EQ(connections_at_wait, (std::vector<std::size_t>{0, 2}));
}

TEST_F(LifecycleTest, ALaunchTheSystemRefusesGivesItsErrorText) {
    // A folder at the executable's path exists but cannot be run, so the failure comes from the
    // launch itself and not from the "not found" check.
    test::make_folder(daemon_exe_path(context));
    const Json result = start_daemon(context);
    EXPECT_EQ(result["success"], false);
    const std::string message = result["message"];
    EXPECT_NE(message.find(" (os error "), std::string::npos) << message;
    EXPECT_EQ(result["status"]["lastError"], message);
}

TEST_F(LifecycleTest, RestartWithTheDaemonUpGoesThroughItsEndpoint) {
    install_daemon();
    daemon_up();
    daemon.route("POST /daemon/restart", Reply::json("true"));
    const Json result = restart_daemon(context);
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["message"], "Daemon restart requested.");
    const auto lines = request_lines();
    // Must be an ASSERT, since the range below reads three elements. More may follow, because the
    // snapshot sends requests too.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"GET /auth-token HTTP/1.1", "GET /auth-token HTTP/1.1", "POST /daemon/restart HTTP/1.1"}));
    EXPECT_EQ(body_of(daemon.requests()[2]), "{}");
    EXPECT_EQ(*test.waits, std::vector<milliseconds>{milliseconds(1200)});
    // Two token requests and the POST make 3, so the wait falls after the restart was asked for
    // and before the snapshot connects.
    EXPECT_EQ(connections_at_wait, std::vector<std::size_t>{3});
    // Only the snapshot's `status` run touched the executable.
    EXPECT_EQ(test::wait_for_lines(record, 1, milliseconds(2000)), "status\n");
}

TEST_F(LifecycleTest, RestartWithTheDaemonDownUsesTheExecutable) {
    // The fake is listening but has no token route, so restart falls back to the executable, which
    // is not installed yet either.
    const Json missing = restart_daemon(context);
    EXPECT_EQ(missing["success"], false);
    EXPECT_EQ(missing["message"], "Installed daemon not found at " + path_text(daemon_exe_path(context)));

    install_daemon();
    const Json result = restart_daemon(context);
    EXPECT_EQ(result["success"], true);
    // The failed attempt above had nothing to run and logged nothing, so the two lines are this
    // restart and its status run.
    EXPECT_NE(test::wait_for_lines(record, 2, milliseconds(3000)).find("restart\n"), std::string::npos);
}

// One command with its raw JSON arguments, and the path, exact body and success message expected
// from it.
struct PostCase {
    const char* command;
    const char* args;
    const char* path;
    std::string body;
    const char* message;
};

TEST_F(LifecycleTest, ControlRequestsPostTheirBodyWithTheToken) {
    const PostCase cases[] = {
        {"check_updates", "{}", "/daemon/update/check", "{}", "Update check completed."},
        {"repair_daemon", "{}", "/daemon/repair", "{}", "Repair check completed."},
        {"set_autostart", R"({"enabled":true})", "/daemon/autostart/set", R"({"enabled":true})", "Autostart enabled."},
        {"set_autostart", R"({"enabled":false})", "/daemon/autostart/set", R"({"enabled":false})", "Autostart disabled."},
        {"save_ai_config", R"({"provider":"openai","apiKey":"","model":""})", "/config/api-key",
         R"({"aiMaxTokens":8000,"apiKey":"","model":"","provider":"openai"})", "AI provider configuration saved."},
        {"save_ai_config", R"({"model":"m \"q\"","provider":"\u00e9","apiKey":"k","aiMaxTokens":null})", "/config/api-key",
         "{\"aiMaxTokens\":8000,\"apiKey\":\"k\",\"model\":\"m \\\"q\\\"\",\"provider\":\"\xC3\xA9\"}", "AI provider configuration saved."},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":0})", "/config/api-key",
         R"({"aiMaxTokens":0,"apiKey":"k","model":"m","provider":"p"})", "AI provider configuration saved."},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":4294967295})", "/config/api-key",
         R"({"aiMaxTokens":4294967295,"apiKey":"k","model":"m","provider":"p"})", "AI provider configuration saved."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // Where the listener's owner is unknown the key is kept back (checked below).
        if (std::string_view(c.command) == "save_ai_config" && !test::listener_owners_known()) continue;
        // A new daemon for each case keeps requests[0] and requests[1] below those of this case
        // alone.
        FakeDaemon server;
        server.route("GET /auth-token", Reply::json(R"({"token":"tok"})"));
        server.route(std::string("POST ") + c.path, Reply::json("false"));  // any answer counts as done
        test::TestContext local = test::make_test_context(root.path(), server.port());
        const CommandAnswer answer = run_command(local.context, c.command, c.args);
        ASSERT_TRUE(answer.ok) << answer.text;
        const Json result = parse_json(answer.text).value();
        EXPECT_EQ(result["success"], true);
        EXPECT_EQ(result["message"], c.message);
        // Unlike start, stop and restart, these commands do not wait before they answer.
        EXPECT_TRUE(local.waits->empty());
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(request_line(requests[0]), "GET /auth-token HTTP/1.1");
        EXPECT_EQ(request_line(requests[1]), std::string("POST ") + c.path + " HTTP/1.1");
        // The line breaks on both sides pin the whole header line, so neither a longer header name
        // nor a longer token would match.
        EXPECT_NE(requests[1].find("\r\nx-quorvex-token: tok\r\n"), std::string::npos);
        EXPECT_EQ(body_of(requests[1]), c.body);
    }
}

TEST_F(LifecycleTest, ControlRequestsWithoutATokenSendNothing) {
    // The daemon answers, but with a null token, which must be treated like no token at all.
    daemon.route("GET /auth-token", Reply::json(R"({"token":null})"));
    for (const char* command : {"check_updates", "repair_daemon"}) {
        const Json result = parse_json(run_command(context, command, "{}").text).value();
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result["message"], "Daemon did not return an auth token");
        EXPECT_EQ(result["status"]["lastError"], "Daemon did not return an auth token");
    }
    // rfind with position 0 only looks at the start of the line, so npos means that the line does
    // not begin with POST.
    for (const auto& line : request_lines()) EXPECT_EQ(line.rfind("POST", 0), std::string::npos) << line;
}

TEST_F(LifecycleTest, ControlRequestsWithTheDaemonDownCarryTheConnectError) {
    const std::uint16_t port = test::unused_port();
    test::TestContext down = test::make_test_context(root.path(), port);
    const Json repair = parse_json(run_command(down.context, "repair_daemon", "{}").text).value();
    EXPECT_EQ(repair["success"], false);
    // The text of the failed connection reaches the message, rather than the missing-token text of
    // the test above.
    EXPECT_NE(repair["message"].get<std::string>().find(" (os error "), std::string::npos) << repair["message"];

    // The API key waits for a listener known to be this user's.
    const std::string secret = "sk-very-secret-key";
    const CommandAnswer answer =
        run_command(down.context, "save_ai_config", R"({"provider":"openai","apiKey":")" + secret + R"(","model":"gpt"})");
    // A failed action is still an ok command answer; the failure shows only in "success" and the
    // texts.
    ASSERT_TRUE(answer.ok);
    const Json result = parse_json(answer.text).value();
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["message"], "Refused to send the API key: nothing listens on 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(result["status"]["lastError"], result["message"]);
    // Searches the whole answer, status included, so the key may not be echoed in any field.
    EXPECT_EQ(answer.text.find(secret), std::string::npos);
}

TEST_F(LifecycleTest, AFailedActionLeavesNothingBehind) {
    EXPECT_EQ(parse_json(run_command(context, "start_daemon", "{}").text).value()["success"], false);
    // The error belongs to the answer of the command that failed. The same context asked again
    // reports null, so nothing may be stored between commands.
    EXPECT_TRUE(parse_json(run_command(context, "app_status", "{}").text).value()["lastError"].is_null());
}

TEST_F(LifecycleTest, TheApiKeyWaitsForAListenerKnownToBeThisUsers) {
    if (test::listener_owners_known()) GTEST_SKIP() << "this system names the owner of every listener";
    // With a token on offer a POST would be possible, so its absence below comes from the refusal
    // and not from a daemon that is down.
    daemon_up();
    const Json result = parse_json(run_command(context, "save_ai_config", R"({"provider":"p","apiKey":"k","model":"m"})").text).value();
    EXPECT_EQ(result["success"], false);
    // A prefix check: rfind from position 0 gives 0 only if the message starts with this text.
    // What follows it is left open.
    EXPECT_EQ(result["message"].get<std::string>().rfind("Refused to send the API key: could not tell who listens on ", 0), 0u)
        << result["message"];
    for (const auto& line : request_lines()) EXPECT_EQ(line.rfind("POST", 0), std::string::npos) << line;
}

}  // namespace
}  // namespace tarnwick
