/*
 * Every location is built by joining fixed components onto the local or the roaming application
 * data base. The rules nest, so a change to install_dir also moves the daemon executable and the
 * command shim, and a change to data_dir moves the logs, places and repos folders. The overloads
 * taking a Context add no rules: they pass its lookup and the platform's separator to the pure
 * ones.
 */
#include "core/layout.h"

#include "core/text.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

// With '\\' as separator, LOCALAPPDATA absent and HOME set to C:\Users\a, the local base is
// C:\Users\a\AppData\Local. With neither variable it is ".", which is_absolute_path rejects, as it
// does the paths built on it.
std::string app_data_base(const EnvLookup& env, std::string_view variable, std::string_view home_leaf, char separator) {
    // Calling an empty std::function throws, so a missing lookup goes straight to the "." base.
    if (env) {
        // This tests presence, not content: a variable set to "" gives an empty base, and
        // install_dir then becomes the relative Programs\Veltrane.
        if (auto value = env(variable)) return *value;
        if (auto home = env("HOME")) return join_path(join_path(*home, "AppData", separator), home_leaf, separator);
    }
    return ".";
}

bool ends_with_separator(std::string_view path, char separator) {
    // back() on an empty view is undefined, so emptiness is tested first.
    return !path.empty() && (path.back() == '/' || path.back() == separator);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view component, char separator) {
    std::string joined(base);
    // Only the end of the base is looked at: C:/x/ and logs give C:/x/logs, while a component that
    // starts with a separator keeps it.
    if (!joined.empty() && !ends_with_separator(joined, separator)) joined += separator;
    joined += component;
    return joined;
}

std::string local_app_data_dir(const EnvLookup& env, char separator) { return app_data_base(env, "LOCALAPPDATA", "Local", separator); }

std::string roaming_app_data_dir(const EnvLookup& env, char separator) { return app_data_base(env, "APPDATA", "Roaming", separator); }

std::string install_dir(const EnvLookup& env, char separator) {
    return join_path(join_path(local_app_data_dir(env, separator), "Programs", separator), "Veltrane", separator);
}

std::string data_dir(const EnvLookup& env, char separator) {
    return join_path(roaming_app_data_dir(env, separator), "Veltrane", separator);
}

std::string roblox_plugins_dir(const EnvLookup& env, char separator) {
    return join_path(join_path(local_app_data_dir(env, separator), "Roblox", separator), "Plugins", separator);
}

std::string daemon_exe_path(const EnvLookup& env, char separator) {
    return join_path(install_dir(env, separator), "veltrane-daemon.exe", separator);
}

std::string command_shim_path(const EnvLookup& env, char separator) {
    return join_path(install_dir(env, separator), "Veltrane.cmd", separator);
}

std::string bridge_plugin_path(const EnvLookup& env, char separator) {
    return join_path(roblox_plugins_dir(env, separator), "VeltranePlugin_Bundled.lua", separator);
}

std::string log_dir(const EnvLookup& env, char separator) { return join_path(data_dir(env, separator), "logs", separator); }

std::string place_cache_dir(const EnvLookup& env, char separator) { return join_path(data_dir(env, separator), "places", separator); }

std::string repos_dir(const EnvLookup& env, char separator) { return join_path(data_dir(env, separator), "repos", separator); }

std::string local_app_data_dir(const Context& c) { return local_app_data_dir(c.env, platform::path_separator()); }
std::string install_dir(const Context& c) { return install_dir(c.env, platform::path_separator()); }
std::string data_dir(const Context& c) { return data_dir(c.env, platform::path_separator()); }
std::string roblox_plugins_dir(const Context& c) { return roblox_plugins_dir(c.env, platform::path_separator()); }
std::string daemon_exe_path(const Context& c) { return daemon_exe_path(c.env, platform::path_separator()); }
std::string command_shim_path(const Context& c) { return command_shim_path(c.env, platform::path_separator()); }
std::string bridge_plugin_path(const Context& c) { return bridge_plugin_path(c.env, platform::path_separator()); }
std::string log_dir(const Context& c) { return log_dir(c.env, platform::path_separator()); }
std::string place_cache_dir(const Context& c) { return place_cache_dir(c.env, platform::path_separator()); }
std::string repos_dir(const Context& c) { return repos_dir(c.env, platform::path_separator()); }

std::string path_text(std::string_view native_path) {
    // The replacement loses the original bytes, so the result can't be relied on to find the file
    // again; file work needs the native text.
    return utf8_lossy(native_path, platform::native_text_form() == platform::NativeTextForm::wtf8);
}

// On Windows a path needs both a drive or share and a root directory to count: \logs and C:logs
// are relative.
bool is_absolute_path(std::string_view native_path) { return platform::path_from_text(native_path).is_absolute(); }

}  // namespace tarnwick
