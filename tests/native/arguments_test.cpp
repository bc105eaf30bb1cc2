#include <gtest/gtest.h>

#include "core/command_table.h"
#include "core/commands.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

// Decoding is checked against a daemon that is down: a refused call answers
// an error string, a call that runs answers a result.
class CommandsTest : public ::testing::Test {
protected:
    test::TempDir root;
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());

    CommandAnswer run(std::string_view command, std::string_view args) { return run_command(test.context, command, args); }
};

TEST_F(CommandsTest, UnknownNamesAreRefused) {
    for (const char* name : {"nope", "App_Status", "app_status ", " app_status", "", "install_bridge_plugin_x"}) {
        const CommandAnswer answer = run(name, "{}");
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.text, "Command " + std::string(name) + " not found");
    }
}

TEST_F(CommandsTest, TheTableHoldsTheCoreCommands) {
    std::vector<std::string_view> names;
    for (const auto& entry : command_table()) names.push_back(entry.name);
    for (const char* name : {"app_status", "list_projects", "daemon_rpc", "start_daemon", "stop_daemon", "restart_daemon", "check_updates",
                             "repair_daemon", "set_autostart", "save_ai_config"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

struct Refusal {
    const char* command;
    std::string args;
    std::string error;  // exact
};

TEST_F(CommandsTest, RefusalsNameTheCommandTheArgumentAndTheReason) {
    const Refusal cases[] = {
        {"daemon_rpc", R"({"messageType":"a","placeId":"1"})", "Command daemon_rpc: invalid argument payload: missing"},
        {"daemon_rpc", R"({"messageType":5})", "Command daemon_rpc: invalid argument messageType: expected a string, found an integer"},
        {"daemon_rpc", R"({"messageType":null,"placeId":5})",
         "Command daemon_rpc: invalid argument messageType: expected a string, found null"},
        {"daemon_rpc", R"({"messageType":"a","placeId":["1"],"payload":{}})",
         "Command daemon_rpc: invalid argument placeId: expected a string, found an array"},
        {"set_autostart", R"({"enabled":"true"})", "Command set_autostart: invalid argument enabled: expected a boolean, found a string"},
        {"set_autostart", R"({"enabled":null})", "Command set_autostart: invalid argument enabled: expected a boolean, found null"},
        {"set_autostart", R"({})", "Command set_autostart: invalid argument enabled: missing"},
        {"set_autostart", R"({"enabled":1})", "Command set_autostart: invalid argument enabled: expected a boolean, found an integer"},
        {"save_ai_config", R"({"provider":"p","model":"m"})", "Command save_ai_config: invalid argument apiKey: missing"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":4096.5})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a number with a fraction "
         "or exponent"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":-1})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a negative integer"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":4294967296})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found an integer above "
         "4294967295"},
        // Integers beyond 64 bits: the reader holds them as doubles.
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":18446744073709551616})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found an integer above "
         "4294967295"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":-9223372036854775809})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a negative integer"},
        {"save_ai_config",
         R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":1.8446744073709552e19,"x":{"aiMaxTokens":18446744073709551616}})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a number with a fraction "
         "or exponent"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":18446744073709551616,"aiMaxTokens":1e20})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a number with a fraction "
         "or exponent"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":1e3})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a number with a fraction "
         "or exponent"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":"8000"})",
         "Command save_ai_config: invalid argument aiMaxTokens: expected an integer from 0 to 4294967295, found a string"},
        {"set_autostart", "[true]", "Command set_autostart: arguments must be a JSON object, found an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const CommandAnswer answer = run(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
}

TEST_F(CommandsTest, ArgumentsThatDecodeRunTheBody) {
    const std::pair<const char*, std::string> cases[] = {
        {"set_autostart", R"({"enabled":true})"},
        {"set_autostart", R"({"enabled":false,"extra":1})"},
        {"save_ai_config", R"({"provider":"","apiKey":"","model":""})"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":null})"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":0})"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":-0})"},
        {"save_ai_config", R"({"provider":"p","apiKey":"k","model":"m","aiMaxTokens":4294967295})"},
        // Commands without arguments never look at them.
        {"check_updates", "not json at all"},
        {"list_projects", "[1]"},
    };
    for (const auto& [command, args] : cases) {
        SCOPED_TRACE(std::string(command) + " " + args);
        const CommandAnswer answer = run(command, args);
        ASSERT_TRUE(answer.ok) << answer.text;
        EXPECT_TRUE(parse_json(answer.text).ok());
    }
}

TEST_F(CommandsTest, DaemonRpcRunsWithANullPayload) {
    // The daemon is down, so the body's own error shows that it ran.
    const CommandAnswer answer = run("daemon_rpc", R"({"messageType":"","placeId":"","payload":null})");
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.text.find(" (os error "), std::string::npos) << answer.text;
}

TEST_F(CommandsTest, RefusalsNeverQuoteValues) {
    const CommandAnswer answer = run("save_ai_config", R"({"provider":"p","apiKey":"sk-secret","model":{"sk-secret":1}})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text.find("sk-secret"), std::string::npos) << answer.text;
    const CommandAnswer bad_json = run("save_ai_config", R"({"provider":"p","apiKey":"sk-secret" "model":"m"})");
    EXPECT_FALSE(bad_json.ok);
    EXPECT_EQ(bad_json.text.find("sk-secret"), std::string::npos) << bad_json.text;
}

}  // namespace
}  // namespace tarnwick
