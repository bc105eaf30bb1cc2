#pragma once
// The one window "main": its fixed configuration and the web view in it.

#include "core/commands.h"
#include "shell/command_worker.h"

#include <gtk/gtk.h>

namespace tarnwick::shell {

// Creates, shows and focuses the window with the page loading. Closing it
// ends the GTK main loop. `context` and `worker` must outlive the window.
GtkWidget* create_main_window(const Context* context, CommandRunner* worker);

}  // namespace tarnwick::shell
