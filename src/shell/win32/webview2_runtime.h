#pragma once
// Finding WebView2 on this machine without its SDK: WebView2Loader.dll beside
// the executable when one is there, else the installed Evergreen runtime
// registered by Edge's updater, whose own library creates the environment.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"
#include "shell/win32/webview2_abi.h"

namespace tarnwick::shell::win32 {

// One way to create the environment; its library stays loaded for the life
// of the process.
struct EnvironmentEntry {
    webview2::CreateEnvironmentWithOptions loader = nullptr;  // WebView2Loader.dll
    webview2::CreateEnvironmentInternal runtime = nullptr;    // the runtime's EmbeddedBrowserWebView.dll
};

// The entry to use; the error says that the WebView2 runtime is missing, or
// which of its files could not be loaded.
Result<EnvironmentEntry> find_webview2_entry();

// Starts creating the environment; `handler` hears the outcome.
HRESULT start_environment(const EnvironmentEntry& entry, const std::wstring& user_data_folder,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The runtime folder the updater registered (the per-machine key first, then
// the per-user one) next to a version of the runtime, or nullopt.
std::optional<std::wstring> registered_runtime_folder();

// The runtime's library inside a registered runtime folder.
std::filesystem::path runtime_library(const std::filesystem::path& runtime_folder);

// %LOCALAPPDATA%\Tarnwick\WebView2: the browser's profile lives with the
// user's data, never beside the executable, whose folder may be read-only.
std::filesystem::path webview2_user_data_folder();

}  // namespace tarnwick::shell::win32
