#pragma once
// Hands tasks from the command worker to the GTK main thread.

#include "shell/command_worker.h"

namespace tarnwick::shell {

// Queues `task` on GLib's default main context; the main loop runs it and
// then destroys it, both on the main thread. Safe from any thread.
void post_to_main_context(UiTask task);

}  // namespace tarnwick::shell
