// The path rules against the real Windows environment block: variables set,
// set but empty, and missing, as GetEnvironmentVariableW reports them.

#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/layout.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick::test {
namespace {

struct EnvCase {
    const char* name;
    std::optional<std::string> local;
    std::optional<std::string> roaming;
    std::optional<std::string> home;
    std::string install_dir;
    std::string data_dir;
    std::string plugins_dir;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class RealEnvironmentLayoutTest : public ::testing::TestWithParam<EnvCase> {};

TEST_P(RealEnvironmentLayoutTest, FollowsTheVariablesOfTheProcess) {
    const EnvCase& c = GetParam();
    ScopedEnv local("LOCALAPPDATA", c.local);
    ScopedEnv roaming("APPDATA", c.roaming);
    ScopedEnv home("HOME", c.home);
    const Context context = system_context();
    EXPECT_EQ(install_dir(context), c.install_dir);
    EXPECT_EQ(data_dir(context), c.data_dir);
    EXPECT_EQ(roblox_plugins_dir(context), c.plugins_dir);
    EXPECT_EQ(daemon_exe_path(context), c.install_dir + "\\veltrane-daemon.exe");
    EXPECT_EQ(command_shim_path(context), c.install_dir + "\\Veltrane.cmd");
    EXPECT_EQ(bridge_plugin_path(context), c.plugins_dir + "\\VeltranePlugin_Bundled.lua");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealEnvironmentLayoutTest,
    ::testing::Values(
        EnvCase{"both_set_home_ignored", "C:\\Users\\user\\AppData\\Local", "C:\\Users\\user\\AppData\\Roaming", "D:\\home",
                "C:\\Users\\user\\AppData\\Local\\Programs\\Veltrane", "C:\\Users\\user\\AppData\\Roaming\\Veltrane",
                "C:\\Users\\user\\AppData\\Local\\Roblox\\Plugins"},
        EnvCase{"only_home", std::nullopt, std::nullopt, "C:\\Users\\user", "C:\\Users\\user\\AppData\\Local\\Programs\\Veltrane",
                "C:\\Users\\user\\AppData\\Roaming\\Veltrane", "C:\\Users\\user\\AppData\\Local\\Roblox\\Plugins"},
        EnvCase{"none", std::nullopt, std::nullopt, std::nullopt, ".\\Programs\\Veltrane", ".\\Veltrane", ".\\Roblox\\Plugins"},
        EnvCase{"local_set_roaming_from_home", "E:\\Local", std::nullopt, "C:\\Users\\user", "E:\\Local\\Programs\\Veltrane",
                "C:\\Users\\user\\AppData\\Roaming\\Veltrane", "E:\\Local\\Roblox\\Plugins"},
        EnvCase{"trailing_backslash", "C:\\Local\\", "C:\\Roaming\\", std::nullopt, "C:\\Local\\Programs\\Veltrane",
                "C:\\Roaming\\Veltrane", "C:\\Local\\Roblox\\Plugins"},
        EnvCase{"present_but_empty", "", "", "C:\\Users\\user", "Programs\\Veltrane", "Veltrane", "Roblox\\Plugins"},
        EnvCase{"non_ascii", "C:\\Users\\J\xC3\xB6rg\\AppData\\Local", std::nullopt, std::nullopt,
                "C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\Programs\\Veltrane", ".\\Veltrane",
                "C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\Roblox\\Plugins"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RealEnvironmentTest, PresentButEmptyIsNotMissing) {
    ScopedEnv empty("TARNWICK_TEST_EMPTY", "");
    ScopedEnv missing("TARNWICK_TEST_MISSING", std::nullopt);
    EXPECT_EQ(platform::environment_variable("TARNWICK_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(platform::environment_variable("TARNWICK_TEST_MISSING"), std::nullopt);
}

TEST(RealEnvironmentTest, LongValuesAndUnpairedSurrogatesComeBackWhole) {
    const std::string long_value(5000, 'x');
    const std::string surrogate = "C:\\bad-\xED\xA0\x80-name";
    ScopedEnv long_variable("TARNWICK_TEST_LONG", long_value);
    ScopedEnv surrogate_variable("TARNWICK_TEST_SURROGATE", surrogate);
    EXPECT_EQ(platform::environment_variable("TARNWICK_TEST_LONG"), long_value);
    EXPECT_EQ(platform::environment_variable("TARNWICK_TEST_SURROGATE"), surrogate);
}

}  // namespace
}  // namespace tarnwick::test
