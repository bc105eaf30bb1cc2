#pragma once
// The run operation: start GTK, open the window, run the event loop.

#include "shell/command_worker.h"

#include <optional>
#include <string>

namespace tarnwick::shell {

// Returns when the window has been closed and the command running then, if
// any, has ended; the error text when the shell could not start (no display,
// for example). `commands` is where the page's commands run: only the
// responsiveness benchmark's baseline asks for the UI thread.
std::optional<std::string> run(CommandThread commands = CommandThread::worker);

}  // namespace tarnwick::shell
