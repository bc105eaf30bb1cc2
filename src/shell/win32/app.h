#pragma once
// The Windows run operation with its engine chosen by the caller: WebView2
// in tarnwick.exe, a fake in the tests.

#include <optional>
#include <string>

#include "core/commands.h"
#include "shell/command_worker.h"
#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32 {

// Opens the window, creates the engine in it and runs the message loop until
// the window is destroyed, then waits for the command running then, if any.
// The error text when the window or the engine could not be created. The
// page's commands run with `context` (the tests point it at their own
// daemon) on the command worker, or where `commands` says.
std::optional<std::string> run_app(const EngineFactory& factory, const Context& context, CommandThread commands = CommandThread::worker);

// The same with the real environment and daemon address.
std::optional<std::string> run_app(const EngineFactory& factory, CommandThread commands = CommandThread::worker);

// The address the message box gives for installing the WebView2 runtime.
inline constexpr const char* webview2_download_address = "https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace tarnwick::shell::win32
