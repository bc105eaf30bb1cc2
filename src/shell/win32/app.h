#pragma once
// The Windows run operation with its engine chosen by the caller: WebView2
// in tarnwick.exe, a fake in the tests.

#include <optional>
#include <string>

#include "core/commands.h"
#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32 {

// Opens the window, creates the engine in it and runs the message loop until
// the window is destroyed; the running command's wait on the daemon is then
// cancelled and the run returns once it has ended. The error text when the
// window or the engine could not be created. The page's commands run with
// `context` (the tests point it at their own daemon) on the command worker.
std::optional<std::string> run_app(const EngineFactory& factory, const Context& context);

// The same with the real environment and daemon address.
std::optional<std::string> run_app(const EngineFactory& factory);

// The address the message box gives for installing the WebView2 runtime.
inline constexpr const char* webview2_download_address = "https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace tarnwick::shell::win32
