/*
 * Checks how folder and file paths are derived from LOCALAPPDATA, APPDATA and HOME. The table test
 * passes a made-up environment and a separator to each path function, so Windows rules can be
 * checked on any platform. Other tests cover the folders below the data folder, the overloads that
 * take a Context and read the environment on each call, and the display of names that are not
 * valid Unicode.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/layout.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using Env = std::map<std::string, std::string>;

// One environment and the six paths it must give. The separator belongs to the case because it
// also decides which characters count as separators at the end of a variable.
struct LayoutCase {
    const char* name;
    Env env;
    char separator;
    std::string install, data, plugins, daemon, shim, plugin_file;
};

TEST(Layout, PathRulesFollowTheEnvironment) {
    // Each variable falls back on its own: an unset LOCALAPPDATA becomes AppData\Local under HOME,
    // an unset APPDATA becomes AppData\Roaming under HOME, and without HOME the base is ".". A
    // variable that is set but empty counts as set, so HOME is not used and the path is relative
    // with no leading separator: Programs\Veltrane. A trailing separator is not doubled: with
    // '\\', "C:/R/" gives C:/R/Veltrane, so a slash counts there too, while with '/' a trailing
    // backslash is part of the name.
    const LayoutCase cases[] = {
        {"both set, HOME ignored",
         {{"LOCALAPPDATA", R"(C:\Users\user\AppData\Local)"}, {"APPDATA", R"(C:\Users\user\AppData\Roaming)"}, {"HOME", R"(D:\elsewhere)"}},
         '\\',
         R"(C:\Users\user\AppData\Local\Programs\Veltrane)",
         R"(C:\Users\user\AppData\Roaming\Veltrane)",
         R"(C:\Users\user\AppData\Local\Roblox\Plugins)",
         R"(C:\Users\user\AppData\Local\Programs\Veltrane\veltrane-daemon.exe)",
         R"(C:\Users\user\AppData\Local\Programs\Veltrane\Veltrane.cmd)",
         R"(C:\Users\user\AppData\Local\Roblox\Plugins\VeltranePlugin_Bundled.lua)"},
        {"only HOME",
         {{"HOME", R"(C:\Users\user)"}},
         '\\',
         R"(C:\Users\user\AppData\Local\Programs\Veltrane)",
         R"(C:\Users\user\AppData\Roaming\Veltrane)",
         R"(C:\Users\user\AppData\Local\Roblox\Plugins)",
         R"(C:\Users\user\AppData\Local\Programs\Veltrane\veltrane-daemon.exe)",
         R"(C:\Users\user\AppData\Local\Programs\Veltrane\Veltrane.cmd)",
         R"(C:\Users\user\AppData\Local\Roblox\Plugins\VeltranePlugin_Bundled.lua)"},
        {"nothing set",
         {},
         '\\',
         R"(.\Programs\Veltrane)",
         R"(.\Veltrane)",
         R"(.\Roblox\Plugins)",
         R"(.\Programs\Veltrane\veltrane-daemon.exe)",
         R"(.\Programs\Veltrane\Veltrane.cmd)",
         R"(.\Roblox\Plugins\VeltranePlugin_Bundled.lua)"},
        {"local set, roaming from HOME",
         {{"LOCALAPPDATA", R"(E:\L)"}, {"HOME", R"(C:\H)"}},
         '\\',
         R"(E:\L\Programs\Veltrane)",
         R"(C:\H\AppData\Roaming\Veltrane)",
         R"(E:\L\Roblox\Plugins)",
         R"(E:\L\Programs\Veltrane\veltrane-daemon.exe)",
         R"(E:\L\Programs\Veltrane\Veltrane.cmd)",
         R"(E:\L\Roblox\Plugins\VeltranePlugin_Bundled.lua)"},
        {"trailing separators",
         {{"LOCALAPPDATA", R"(C:\L\)"}, {"APPDATA", "C:/R/"}},
         '\\',
         R"(C:\L\Programs\Veltrane)",
         R"(C:/R/Veltrane)",
         R"(C:\L\Roblox\Plugins)",
         R"(C:\L\Programs\Veltrane\veltrane-daemon.exe)",
         R"(C:\L\Programs\Veltrane\Veltrane.cmd)",
         R"(C:\L\Roblox\Plugins\VeltranePlugin_Bundled.lua)"},
        {"present but empty",
         {{"LOCALAPPDATA", ""}, {"APPDATA", ""}, {"HOME", "/home/u"}},
         '\\',
         R"(Programs\Veltrane)",
         "Veltrane",
         R"(Roblox\Plugins)",
         R"(Programs\Veltrane\veltrane-daemon.exe)",
         R"(Programs\Veltrane\Veltrane.cmd)",
         R"(Roblox\Plugins\VeltranePlugin_Bundled.lua)"},
        {"posix separator",
         {{"HOME", "/home/u/"}},
         '/',
         "/home/u/AppData/Local/Programs/Veltrane",
         "/home/u/AppData/Roaming/Veltrane",
         "/home/u/AppData/Local/Roblox/Plugins",
         "/home/u/AppData/Local/Programs/Veltrane/veltrane-daemon.exe",
         "/home/u/AppData/Local/Programs/Veltrane/Veltrane.cmd",
         "/home/u/AppData/Local/Roblox/Plugins/VeltranePlugin_Bundled.lua"},
        {"backslash is a plain character under /",
         {{"LOCALAPPDATA", "/a\\"}, {"APPDATA", "/r"}},
         '/',
         "/a\\/Programs/Veltrane",
         "/r/Veltrane",
         "/a\\/Roblox/Plugins",
         "/a\\/Programs/Veltrane/veltrane-daemon.exe",
         "/a\\/Programs/Veltrane/Veltrane.cmd",
         "/a\\/Roblox/Plugins/VeltranePlugin_Bundled.lua"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup has to tell a missing name from an empty value, since the two lead to
        // different paths.
        const auto env = test::env_table(c.env);
        EXPECT_EQ(install_dir(env, c.separator), c.install);
        EXPECT_EQ(data_dir(env, c.separator), c.data);
        EXPECT_EQ(roblox_plugins_dir(env, c.separator), c.plugins);
        EXPECT_EQ(daemon_exe_path(env, c.separator), c.daemon);
        EXPECT_EQ(command_shim_path(env, c.separator), c.shim);
        EXPECT_EQ(bridge_plugin_path(env, c.separator), c.plugin_file);
    }
}

TEST(Layout, DataFolders) {
    // Only APPDATA is set, so these three folders must depend on nothing else; one that went by
    // LOCALAPPDATA would start with ".".
    const auto env = test::env_table({{"APPDATA", R"(C:\R)"}});
    EXPECT_EQ(log_dir(env, '\\'), R"(C:\R\Veltrane\logs)");
    EXPECT_EQ(place_cache_dir(env, '\\'), R"(C:\R\Veltrane\places)");
    EXPECT_EQ(repos_dir(env, '\\'), R"(C:\R\Veltrane\repos)");
}

TEST(Layout, EachCallSeesTheEnvironmentOfTheMoment) {
    std::string local = "/first";
    Context context;
    // The lambda holds local by reference, so assigning to it later changes what the same context
    // answers.
    context.env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") return local;
        return std::nullopt;
    };
    const std::string before = install_dir(context);
    local = "/second";
    // A path remembered from the first call would still equal before and fail here.
    EXPECT_NE(install_dir(context), before);
    // rfind with start 0 can match only at the beginning, so this is a prefix check. It leaves the
    // rest open because this overload is not given a separator.
    EXPECT_EQ(install_dir(context).rfind("/second", 0), 0u);
}

// Valid text passes unchanged. The bytes EF BF BD are U+FFFD in UTF-8, so the shown name is valid
// UTF-8 but no longer the real one and cannot be used to open the file.
TEST(PathText, ShowsUnrepresentableBytesAsReplacement) {
    EXPECT_EQ(path_text("/tmp/plain"), "/tmp/plain");
    EXPECT_EQ(path_text(test::invalid_unicode_name()), "place-\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnwick
