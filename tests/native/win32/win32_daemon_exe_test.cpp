// The commands that run the installed daemon executable, on Windows: a path
// with spaces, a folder in the executable's place, a base folder whose name
// is not valid UTF-16, and tarnwick-cli.exe itself.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "core/layout.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/win32_fake_exe.h"
#include "support/win32_wine.h"

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

nlohmann::json command(const Context& context, std::string_view name) {
    const CommandAnswer answer = run_command(context, name, "{}");
    EXPECT_TRUE(answer.ok) << answer.text;
    return nlohmann::json::parse(answer.text, nullptr, false);
}

class DaemonExeTest : public ::testing::Test {
protected:
    TempDir temp;
    // Every folder on the way to the executable holds a blank.
    TestContext test = make_test_context(join(temp.path(), "Jo Smith"), unused_port());
    std::string record = join(temp.path(), "verbs.txt");
    std::string report = join(temp.path(), "report.jsonl");

    void install_fake(std::string standard_output, int exit_code = 0) {
        win32::Behaviour behaviour;
        behaviour.standard_output = std::move(standard_output);
        behaviour.exit_code = exit_code;
        behaviour.record_file = record;
        behaviour.report_file = report;
        win32::write_fake_exe_with(daemon_exe_path(test.context), behaviour);
    }
};

TEST_F(DaemonExeTest, StartAndStatusRunTheExecutableUnderAPathWithSpaces) {
    ASSERT_NE(daemon_exe_path(test.context).find(' '), std::string::npos);
    install_fake("{\"autostartEnabled\":true}\r\n");

    const auto started = command(test.context, "start_daemon");
    EXPECT_EQ(started["success"], true) << started.dump();
    EXPECT_EQ(started["message"], "Daemon start requested.");
    EXPECT_EQ(started["status"]["daemonInstalled"], true);
    EXPECT_EQ(started["status"]["installedStatus"], nlohmann::json::parse(R"({"autostartEnabled":true})"));

    // One detached `start` and the snapshot's `status` run; the detached one
    // is not waited for, so either may record first.
    const std::string verbs = wait_for_lines(record, 2, 10s);
    EXPECT_TRUE(verbs == "start\nstatus\n" || verbs == "status\nstart\n") << verbs;
    const std::string reports = wait_for_lines(report, 2, 10s);
    std::size_t line_start = 0;
    for (int i = 0; i < 2; ++i) {
        const auto line_end = reports.find('\n', line_start);
        ASSERT_NE(line_end, std::string::npos) << reports;
        const auto line = nlohmann::json::parse(reports.substr(line_start, line_end - line_start), nullptr, false);
        EXPECT_EQ(line["args"].size(), 1u) << line.dump();
        EXPECT_EQ(line["console"], true) << line.dump();
        EXPECT_EQ(line["consoleWindow"], false) << line.dump();
        line_start = line_end + 1;
    }
}

TEST_F(DaemonExeTest, StatusThatExitsWithAnErrorCodeIsNull) {
    install_fake("{\"autostartEnabled\":true}", 1);
    const auto status = command(test.context, "app_status");
    EXPECT_EQ(status["daemonInstalled"], true);
    EXPECT_TRUE(status["installedStatus"].is_null());
}

TEST_F(DaemonExeTest, FolderNamedLikeTheExecutableIsInstalledButDoesNotRun) {
    make_folder(daemon_exe_path(test.context));

    const auto status = command(test.context, "app_status");
    EXPECT_EQ(status["daemonInstalled"], true);
    EXPECT_TRUE(status["installedStatus"].is_null());

    const auto started = command(test.context, "start_daemon");
    EXPECT_EQ(started["success"], false);
    const std::string message = started["message"];
    const auto at = message.rfind(" (os error ");
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_EQ(message, platform::os_error_text(std::stoi(message.substr(at + 11))));
    EXPECT_EQ(started["status"]["lastError"], message);
}

TEST_F(DaemonExeTest, BaseFolderWithAnUnpairedSurrogateWorksAndShowsReplacementCharacters) {
    const std::string local = join(temp.path(), invalid_unicode_name());
    test.context.env = env_table({{"LOCALAPPDATA", local}, {"APPDATA", test.roaming}});

    const auto empty = command(test.context, "app_status");
    const std::string shown = empty["installDir"];
    EXPECT_EQ(shown, path_text(local) + "\\Programs\\Veltrane");
    EXPECT_NE(shown.find("place-\xEF\xBF\xBD\\"), std::string::npos) << shown;
    EXPECT_EQ(empty["daemonInstalled"], false);

    if (!file_names_may_be_invalid_unicode()) GTEST_SKIP() << win32::no_unpaired_surrogate_names_reason();
    install_fake("{\"ok\":1}");
    const auto status = command(test.context, "app_status");
    EXPECT_EQ(status["daemonInstalled"], true);
    EXPECT_EQ(status["installedStatus"], nlohmann::json::parse(R"({"ok":1})"));
}

#ifdef TARNWICK_CLI_PATH
TEST(CliTest, AppStatusPrintsTheFifteenKeysWithWindowsPaths) {
    TempDir temp;
    const std::string local = join(temp.path(), "Local AppData");
    ScopedEnv local_env("LOCALAPPDATA", local);
    ScopedEnv roaming_env("APPDATA", join(temp.path(), "Roaming"));
    const auto run = platform::run_captured(platform::path_from_text(TARNWICK_CLI_PATH), {"app_status"}, 30s);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(run.value().exit_code, 0) << run.value().standard_error;
    const auto status = nlohmann::ordered_json::parse(run.value().standard_output, nullptr, false);
    std::vector<std::string> keys;
    for (const auto& item : status.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"platform", "installDir", "dataDir", "daemonPath", "commandShimPath", "robloxPluginsDir",
                                              "bridgePluginPath", "daemonInstalled", "commandShimInstalled", "bridgePluginInstalled",
                                              "daemonReachable", "authTokenAvailable", "health", "installedStatus", "lastError"}));
    EXPECT_EQ(status["platform"], "windows-x86_64");
    EXPECT_EQ(status["installDir"], path_text(local) + "\\Programs\\Veltrane");
    EXPECT_EQ(status["daemonPath"], path_text(local) + "\\Programs\\Veltrane\\veltrane-daemon.exe");
    EXPECT_EQ(status["bridgePluginPath"], path_text(local) + "\\Roblox\\Plugins\\VeltranePlugin_Bundled.lua");
}

// The cli's manifest makes UTF-8 its code page, so arguments arrive as UTF-8
// (here echoed back in the refusal of an unknown command).
TEST(CliTest, NonAsciiArgumentsArriveAsUtf8) {
    const std::string name = "d\xC3\xA9marrer_\xE6\x97\xA5";
    const auto run = platform::run_captured(platform::path_from_text(TARNWICK_CLI_PATH), {name}, 30s);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run.value().exit_code, 1);
    EXPECT_EQ(run.value().standard_error, "Command " + name + " not found\n");
}
#endif

}  // namespace
}  // namespace tarnwick::test
