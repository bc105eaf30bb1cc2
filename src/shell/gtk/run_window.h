#pragma once
// The GTK window's run with the place its commands go to chosen by the
// caller: the command worker in tarnwick, the UI thread itself in the
// responsiveness benchmark's baseline.

#include <optional>
#include <string>

#include "core/context.h"
#include "shell/command_worker.h"

namespace tarnwick::shell::gtk {

// Opens the window, runs GTK's main loop until it is closed, then stops
// `commands`. The error text when GTK cannot start.
std::optional<std::string> run_window(const Context& context, CommandRunner& commands);

}  // namespace tarnwick::shell::gtk
