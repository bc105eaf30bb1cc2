#pragma once
// The invoke bridge: `window.__TARNWICK__.invoke(command, args, options)` on
// the page, decoded and answered on the GTK main thread, with the command
// itself run by the command worker.

#include "core/commands.h"
#include "shell/command_worker.h"

#include <webkit2/webkit2.h>

namespace tarnwick::shell {

// Adds the document-start script and the reply-capable message handler to
// `manager`. `context` and `worker` must outlive the web view.
void install_invoke_bridge(WebKitUserContentManager* manager, const Context* context, CommandWorker* worker);

}  // namespace tarnwick::shell
