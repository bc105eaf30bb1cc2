#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "core/commands.h"
#include "core/layout.h"
#include "core/status.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using test::FakeDaemon;
using test::Reply;

const std::vector<std::string> status_keys = {
    "platform",         "installDir",         "dataDir",         "daemonPath",           "commandShimPath",
    "robloxPluginsDir", "bridgePluginPath",   "daemonInstalled", "commandShimInstalled", "bridgePluginInstalled",
    "daemonReachable",  "authTokenAvailable", "health",          "installedStatus",      "lastError"};

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

class StatusTest : public ::testing::Test {
protected:
    test::TempDir root;
    FakeDaemon daemon;
    test::TestContext test = test::make_test_context(root.path(), daemon.port());
    const Context& context = test.context;

    void install_daemon(const test::FakeExe& behaviour) { test::write_fake_exe(daemon_exe_path(context), behaviour); }
};

TEST_F(StatusTest, NothingInstalledNothingRunning) {
    test::TestContext quiet = test::make_test_context(root.path(), test::unused_port());
    const Json status = build_status(quiet.context, std::nullopt);
    EXPECT_EQ(keys_of(status), status_keys);
    EXPECT_EQ(status["platform"], platform::platform_name());
    EXPECT_EQ(status["installDir"], test::join(test::join(quiet.local, "Programs"), "Veltrane"));
    EXPECT_EQ(status["dataDir"], test::join(quiet.roaming, "Veltrane"));
    EXPECT_EQ(status["daemonPath"], daemon_exe_path(quiet.context));
    EXPECT_EQ(status["commandShimPath"], command_shim_path(quiet.context));
    EXPECT_EQ(status["robloxPluginsDir"], test::join(test::join(quiet.local, "Roblox"), "Plugins"));
    EXPECT_EQ(status["bridgePluginPath"], bridge_plugin_path(quiet.context));
    for (const char* key : {"daemonInstalled", "commandShimInstalled", "bridgePluginInstalled", "daemonReachable", "authTokenAvailable"}) {
        EXPECT_EQ(status[key], false) << key;
    }
    for (const char* key : {"health", "installedStatus", "lastError"}) EXPECT_TRUE(status[key].is_null()) << key;
}

TEST_F(StatusTest, ReportsWhatIsInstalledAndWhatTheDaemonSays) {
    install_daemon({R"({"autostartEnabled":true,"quorvexInstalled":false})"
                    "\n",
                    0});
    test::write_text(command_shim_path(context), "@echo off\r\n");
    test::make_folder(bridge_plugin_path(context));  // a folder of that name counts
    daemon.route("GET /health", Reply::json(R"({"version":"1.2.0","uptime":5})"));
    daemon.route("GET /auth-token", Reply::json(R"({"token":"t"})"));

    const Json status = build_status(context, std::string("boom"));
    EXPECT_EQ(keys_of(status), status_keys);
    EXPECT_EQ(status["daemonInstalled"], true);
    EXPECT_EQ(status["commandShimInstalled"], true);
    EXPECT_EQ(status["bridgePluginInstalled"], true);
    EXPECT_EQ(status["daemonReachable"], true);
    EXPECT_EQ(status["authTokenAvailable"], true);
    EXPECT_EQ(to_json_text(status["health"]), R"({"version":"1.2.0","uptime":5})");
    EXPECT_EQ(to_json_text(status["installedStatus"]), R"({"autostartEnabled":true,"quorvexInstalled":false})");
    EXPECT_EQ(status["lastError"], "boom");
    // The token is never part of the snapshot.
    EXPECT_EQ(to_json_text(status).find("\"t\""), std::string::npos);
}

TEST_F(StatusTest, HealthWithoutATokenAndBareValues) {
    daemon.route("GET /health", Reply::json("42"));
    daemon.route("GET /auth-token", Reply::json(R"({"error":"nope"})", 500));
    const Json status = build_status(context, std::nullopt);
    EXPECT_EQ(status["daemonReachable"], true);
    EXPECT_EQ(status["authTokenAvailable"], false);
    EXPECT_EQ(status["health"], 42);
    EXPECT_EQ(status["daemonInstalled"], false);
    EXPECT_TRUE(status["installedStatus"].is_null());
}

TEST_F(StatusTest, AMalformedHealthAnswerMeansUnreachableAndNoTokenRequest) {
    daemon.route("GET /health", Reply::raw("HTTP/1.1 200 OK\r\n\r\nnot json"));
    daemon.route("GET /auth-token", Reply::json(R"({"token":"t"})"));
    const Json status = build_status(context, std::nullopt);
    EXPECT_EQ(status["daemonReachable"], false);
    EXPECT_EQ(status["authTokenAvailable"], false);
    EXPECT_TRUE(status["health"].is_null());
    EXPECT_TRUE(status["lastError"].is_null());
    EXPECT_EQ(daemon.connections(), 1u);
}

TEST_F(StatusTest, InstalledStatusNeedsExitZeroAndOneJsonValue) {
    struct Case {
        const char* name;
        test::FakeExe exe;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"object and line feed", {"{\"a\":1}\n", 0}, R"({"a":1})"},
        {"white space around", {" \t\r\n[true] \r\n", 0}, "[true]"},
        {"log line first", {"starting\n{\"a\":1}\n", 0}, std::nullopt},
        {"exit code 1", {"{\"a\":1}\n", 1}, std::nullopt},
        {"two values", {"{} {}", 0}, std::nullopt},
        {"a byte-order mark first", {"\xEF\xBB\xBF{\"a\":1}\n", 0}, std::nullopt},
        {"nothing printed", {"", 0}, std::nullopt},
        {"runs past the time limit", {"{}", 0, true}, std::nullopt},
    };
    // Long enough for a process to start and end where that is slow (Wine).
    test.context.status_time_limit = std::chrono::milliseconds(2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_daemon(c.exe);
        const Json status = installed_status(context);
        if (c.expected) EXPECT_EQ(to_json_text(status), *c.expected);
        else EXPECT_TRUE(status.is_null()) << to_json_text(status);
    }
}

TEST_F(StatusTest, TheStatusVerbIsTheOnlyArgument) {
    const std::string record = test::join(root.path(), "verbs.txt");
    install_daemon({"{}", 0, false, record});
    EXPECT_EQ(to_json_text(installed_status(context)), "{}");
    EXPECT_EQ(test::wait_for_lines(record, 1, std::chrono::milliseconds(2000)), "status\n");
}

TEST_F(StatusTest, AFolderInPlaceOfTheExecutable) {
    test::make_folder(daemon_exe_path(context));
    const Json status = build_status(context, std::nullopt);
    EXPECT_EQ(status["daemonInstalled"], true);
    EXPECT_TRUE(status["installedStatus"].is_null());
}

// With LOCALAPPDATA empty, or with neither it nor HOME, the layout is
// relative to the working directory: what lies there is not the install and
// is never run, by the snapshot or by the lifecycle commands.
TEST_F(StatusTest, ARelativeLayoutCountsAsNotInstalled) {
    const std::string record = test::join(root.path(), "verbs.txt");
    const std::string relative_daemon = test::join(test::join(test::join(root.path(), "Programs"), "Veltrane"), "veltrane-daemon.exe");
    test::write_fake_exe(relative_daemon, {"{}", 0, false, record});
    test::write_text(test::join(test::join(test::join(root.path(), "Programs"), "Veltrane"), "Veltrane.cmd"), "@echo off\r\n");
    test::write_text(test::join(test::join(test::join(root.path(), "Roblox"), "Plugins"), "VeltranePlugin_Bundled.lua"), "--");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root.path());
    const std::map<std::string, std::string> environments[] = {
        {{"LOCALAPPDATA", ""}, {"APPDATA", test.roaming}},
        {{"APPDATA", test.roaming}},
    };
    for (const auto& variables : environments) {
        SCOPED_TRACE(variables.count("LOCALAPPDATA") ? "LOCALAPPDATA empty" : "LOCALAPPDATA and HOME unset");
        Context relative = context;
        relative.env = test::env_table(variables);
        const Json status = build_status(relative, std::nullopt);
        for (const char* key : {"daemonInstalled", "commandShimInstalled", "bridgePluginInstalled"}) EXPECT_EQ(status[key], false) << key;
        EXPECT_TRUE(status["installedStatus"].is_null());
        const Json started = parse_json(run_command(relative, "start_daemon", "{}").text).value();
        EXPECT_EQ(started["success"], false);
        EXPECT_EQ(started["message"], "Installed daemon not found at " + path_text(daemon_exe_path(relative)));
    }
    std::filesystem::current_path(before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(platform::path_exists(platform::path_from_text(record)));
}

TEST_F(StatusTest, AppStatusAlwaysHasNoError) {
    const CommandAnswer answer = run_command(context, "app_status", "{}");
    ASSERT_TRUE(answer.ok);
    const Json status = parse_json(answer.text).value();
    EXPECT_EQ(keys_of(status), status_keys);
    EXPECT_TRUE(status["lastError"].is_null());
}

}  // namespace
}  // namespace tarnwick
