// tarnwick-cli as a user runs it: the real environment and the real daemon
// port 45678. Checks that need the port skip, saying so, when it is taken.

#include <gtest/gtest.h>

#include "core/command_table.h"
#include "core/json.h"
#include "core/layout.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

constexpr std::uint16_t daemon_port = 45678;

platform::CapturedRun run_cli(const std::vector<std::string>& arguments) {
    auto run = platform::run_captured(platform::path_from_text(TARNWICK_CLI_PATH), arguments, milliseconds(30000));
    EXPECT_TRUE(run.ok()) << run.error();
    return run ? run.value() : platform::CapturedRun{-1, "", ""};
}

class CliTest : public ::testing::Test {
protected:
    test::TempDir root;
    std::string local = test::join(root.path(), "local");
    std::string roaming = test::join(root.path(), "roaming");
    test::ScopedEnv local_env{"LOCALAPPDATA", local};
    test::ScopedEnv roaming_env{"APPDATA", roaming};
    Context context = [this] {
        Context c;
        c.env = test::env_table({{"LOCALAPPDATA", local}, {"APPDATA", roaming}});
        return c;
    }();
};

TEST_F(CliTest, RefusalsGoToStandardErrorWithExitCode1) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"nope"}, "Command nope not found\n"},
        {{"set_autostart"}, "Command set_autostart: invalid argument enabled: missing\n"},  // JSON-ARGS defaults to {}
        {{"set_autostart", R"({"enabled":"true"})"},
         "Command set_autostart: invalid argument enabled: expected a boolean, found a string\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.standard_error, error);
        EXPECT_EQ(run.standard_output, "");
    }
}

TEST_F(CliTest, HelpListsEveryCommandWithItsArguments) {
    for (const std::string option : {"--help", "-h"}) {
        const auto run = run_cli({option});
        EXPECT_EQ(run.exit_code, 0) << option;
        EXPECT_EQ(run.standard_error, "") << option;
        const std::string& help = run.standard_output;
        EXPECT_EQ(help.rfind("usage: tarnwick-cli COMMAND [JSON-ARGS | -]\n", 0), 0u) << help;
        for (const CommandEntry& entry : command_table()) {
            // One line per command: its name, then its argument object if any.
            const std::string name = "\n  " + std::string(entry.name);
            const auto at = help.find(name + (entry.arguments.empty() ? "\n" : " "));
            ASSERT_NE(at, std::string::npos) << entry.name << " missing from:\n" << help;
            const auto end = help.find('\n', at + 1);
            const std::string line = help.substr(at + 1, end - at - 1);
            if (!entry.arguments.empty()) {
                EXPECT_TRUE(line.ends_with(" " + std::string(entry.arguments))) << line;
            }
        }
    }
}

TEST_F(CliTest, HelpShowsTheArgumentsOfTheCommandsThatTakeThem) {
    const auto help = run_cli({"--help"}).standard_output;
    for (const char* argument : {"\"messageType\"", "\"payload\"", "\"enabled\"", "\"apiKey\"", "\"aiMaxTokens\""}) {
        EXPECT_NE(help.find(argument), std::string::npos) << argument;
    }
}

TEST_F(CliTest, VersionPrintsTheProgramAndItsVersion) {
    const auto run = run_cli({"--version"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, "tarnwick-cli " TARNWICK_VERSION "\n");
    EXPECT_EQ(run.standard_error, "");
}

TEST_F(CliTest, WrongArgumentCountsPrintTheUsageLineWithExitCode1) {
    const std::vector<std::vector<std::string>> cases = {{}, {"app_status", "{}", "extra"}, {"--version", "{}", "extra"}};
    for (const auto& arguments : cases) {
        const auto run = run_cli(arguments);
        EXPECT_EQ(run.exit_code, 1) << arguments.size();
        EXPECT_EQ(run.standard_output, "");
        EXPECT_EQ(run.standard_error.rfind("usage: tarnwick-cli COMMAND [JSON-ARGS | -]\n", 0), 0u) << run.standard_error;
    }
}

TEST_F(CliTest, AppStatusWithNothingInstalledAndNoDaemon) {
    test::PortHold hold(daemon_port);
    if (!hold.held()) GTEST_SKIP() << "port 45678 is taken by another program; this check needs it free";
    const auto run = run_cli({"app_status"});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    auto status = parse_json(run.standard_output);
    ASSERT_TRUE(status.ok()) << run.standard_output;
    std::vector<std::string> keys;
    for (const auto& item : status.value().items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"platform", "installDir", "dataDir", "daemonPath", "commandShimPath", "robloxPluginsDir",
                                              "bridgePluginPath", "daemonInstalled", "commandShimInstalled", "bridgePluginInstalled",
                                              "daemonReachable", "authTokenAvailable", "health", "installedStatus", "lastError"}));
    EXPECT_EQ(status.value()["installDir"], path_text(install_dir(context)));
    EXPECT_EQ(status.value()["bridgePluginPath"], path_text(bridge_plugin_path(context)));
    EXPECT_EQ(status.value()["dataDir"], path_text(data_dir(context)));
    EXPECT_EQ(status.value()["daemonReachable"], false);
}

TEST_F(CliTest, StartDaemonWithNothingInstalledAnswersAfterItsWait) {
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_cli({"start_daemon"});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const Json result = parse_json(run.standard_output).value();
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["message"], "Installed daemon not found at " + path_text(daemon_exe_path(context)));
    EXPECT_GE(elapsed, milliseconds(900));
}

TEST_F(CliTest, DaemonRpcMakesTwoConnectionsWithTheExactEnvelope) {
    test::FakeDaemon daemon(daemon_port);
    if (!daemon.listening()) GTEST_SKIP() << "port 45678 is taken by another program; this check needs it free";
    daemon.route("GET /auth-token", test::Reply::json(R"({"token":"tok-42"})"));
    daemon.route("POST /rpc", test::Reply::json(R"({"type":"git:status","payload":{"clean":true}})"));

    const auto run = run_cli({"daemon_rpc", R"({"messageType":"git:status","placeId":" \t","payload":{"b":1,"a":{"d":2,"c":3}}})"});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, "{\"type\":\"git:status\",\"payload\":{\"clean\":true}}\n");
    ASSERT_EQ(daemon.connections(), 2u);
    const auto requests = daemon.requests();
    EXPECT_EQ(
        requests[0],
        "GET /auth-token HTTP/1.1\r\nHost: 127.0.0.1:45678\r\nConnection: close\r\nAccept: application/json\r\nContent-Length: 0\r\n\r\n");
    const std::string& rpc = requests[1];
    const std::string prefix = "{\"payload\":{\"a\":{\"c\":3,\"d\":2},\"b\":1},\"placeId\":\"__global__\",\"requestId\":\"desktop-";
    const std::string suffix = "\",\"type\":\"git:status\",\"version\":\"1\"}";
    const std::string body = rpc.substr(rpc.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.rfind(prefix, 0), 0u) << body;
    ASSERT_GT(body.size(), prefix.size() + suffix.size());
    EXPECT_EQ(body.substr(body.size() - suffix.size()), suffix);
    EXPECT_EQ(rpc.substr(0, rpc.find("\r\n\r\n") + 4),
              "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:45678\r\nConnection: close\r\nAccept: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nx-quorvex-token: tok-42\r\nContent-Type: application/json\r\n\r\n");
}

// A place's every source in one answer, far past the old 8 MiB cap: the
// daemon's text comes out on standard output byte for byte.
TEST_F(CliTest, DaemonRpcPassesOnAHundredMegabyteAnswer) {
    test::FakeDaemon daemon(daemon_port);
    if (!daemon.listening()) GTEST_SKIP() << "port 45678 is taken by another program; this check needs it free";
    const std::string answer = test::large_script_list_answer(std::size_t{100} * 1000 * 1000);
    daemon.route("GET /auth-token", test::Reply::json(R"({"token":"tok"})"));
    daemon.route("POST /rpc", test::Reply::json(answer));

    const auto run = run_cli({"daemon_rpc", R"({"messageType":"script:list","placeId":"4483381587","payload":{"includeSource":true}})"});
    EXPECT_EQ(run.exit_code, 0) << run.standard_error.substr(0, 400);
    EXPECT_EQ(run.standard_error, "");
    ASSERT_EQ(run.standard_output.size(), answer.size() + 1);
    EXPECT_TRUE(run.standard_output.compare(0, answer.size(), answer) == 0) << "the answer was changed on its way";
    EXPECT_EQ(run.standard_output.back(), '\n');
}

#ifndef _WIN32
// "-" takes JSON-ARGS from standard input, where the API key stays out of
// the process list and the shell's history.
TEST_F(CliTest, SaveAiConfigReadsItsArgumentsFromStandardInput) {
    test::FakeDaemon daemon(daemon_port);
    if (!daemon.listening()) GTEST_SKIP() << "port 45678 is taken by another program; this check needs it free";
    daemon.route("GET /auth-token", test::Reply::json(R"({"token":"tok"})"));
    daemon.route("POST /config/api-key", test::Reply::json("{}"));
    const std::string input = test::join(root.path(), "ai.json");
    test::write_text(input, "{\"provider\":\"openai\",\"apiKey\":\"sk-secret\",\"model\":\"m\",\"aiMaxTokens\":900}\n");

    const auto run =
        platform::run_captured("/bin/sh", {"-c", "exec \"$0\" save_ai_config - < \"$1\"", TARNWICK_CLI_PATH, input}, milliseconds(30000));
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run.value().exit_code, 0) << run.value().standard_error;
    const Json result = parse_json(run.value().standard_output).value();
    EXPECT_EQ(result["success"], true) << result["message"];
    const auto requests = daemon.requests();
    ASSERT_GE(requests.size(), 2u);
    const std::string& post = requests[1];
    EXPECT_EQ(post.rfind("POST /config/api-key HTTP/1.1\r\n", 0), 0u) << post;
    EXPECT_EQ(post.substr(post.find("\r\n\r\n") + 4), R"({"aiMaxTokens":900,"apiKey":"sk-secret","model":"m","provider":"openai"})");
}

TEST_F(CliTest, HelpSaysHowToPassArgumentsOnStandardInput) {
    const std::string help = run_cli({"--help"}).standard_output;
    EXPECT_NE(help.find("tarnwick-cli save_ai_config - < "), std::string::npos) << help;
}
#endif

}  // namespace
}  // namespace tarnwick
