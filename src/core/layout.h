#pragma once
// Where the toolchain lives on disk. The rules are pure functions of an
// environment lookup and a path separator, so the Windows rules ('\\') are
// checked on any system. Paths here are native text (see platform.h); turn
// them into std::filesystem::path with platform::path_from_text for file
// work, and into display text with path_text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"

namespace tarnwick {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Appends one component: a single separator in between, none when the path
// already ends with one ('/' always counts; '\\' too when it is the
// separator), and the component alone onto an empty path.
std::string join_path(std::string_view base, std::string_view component, char separator);

// The local and roaming application data bases: the variable as is when it
// is present (even empty), else HOME joined with AppData and Local/Roaming,
// else ".".
std::string local_app_data_dir(const EnvLookup& env, char separator);
std::string roaming_app_data_dir(const EnvLookup& env, char separator);

std::string install_dir(const EnvLookup& env, char separator);         // local, Programs, Veltrane
std::string data_dir(const EnvLookup& env, char separator);            // roaming, Veltrane
std::string roblox_plugins_dir(const EnvLookup& env, char separator);  // local, Roblox, Plugins
std::string daemon_exe_path(const EnvLookup& env, char separator);     // install_dir, veltrane-daemon.exe
std::string command_shim_path(const EnvLookup& env, char separator);   // install_dir, Veltrane.cmd
std::string bridge_plugin_path(const EnvLookup& env, char separator);  // roblox_plugins_dir, VeltranePlugin_Bundled.lua
std::string log_dir(const EnvLookup& env, char separator);             // data_dir, logs
std::string place_cache_dir(const EnvLookup& env, char separator);     // data_dir, places
std::string repos_dir(const EnvLookup& env, char separator);           // data_dir, repos

// The same rules with the context's environment and this system's separator.
std::string local_app_data_dir(const Context& context);
std::string install_dir(const Context& context);
std::string data_dir(const Context& context);
std::string roblox_plugins_dir(const Context& context);
std::string daemon_exe_path(const Context& context);
std::string command_shim_path(const Context& context);
std::string bridge_plugin_path(const Context& context);
std::string log_dir(const Context& context);
std::string place_cache_dir(const Context& context);
std::string repos_dir(const Context& context);

// True for a path that names one place whatever the working directory: a
// layout built on an empty or missing base is relative, and what it names
// counts as not installed (nothing there is run or reported as present).
bool is_absolute_path(std::string_view native_path);

// A native path as UTF-8 text for records and messages: bytes that are not
// valid UTF-8 (or, on Windows, unpaired surrogates) become U+FFFD.
std::string path_text(std::string_view native_path);

}  // namespace tarnwick
