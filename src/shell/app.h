#pragma once
// The run operation: open the window and run its event loop (GTK on Linux,
// Win32 and WebView2 on Windows).

#include <optional>
#include <string>

namespace tarnwick::shell {

// Returns when the window has been closed and the command running then, if
// any, has ended; the error text when the shell could not start (no display,
// no WebView2 runtime, for example).
std::optional<std::string> run();

// Shows a start-up failure (already written to standard error) where the
// operator will see it: a message box on Windows, whose GUI program has no
// visible standard error; nothing more on Linux.
void show_start_failure(const std::string& message);

}  // namespace tarnwick::shell
