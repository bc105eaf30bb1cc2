#pragma once
// The invoke bridge: `window.__TARNWICK__.invoke(command, args, options)` on
// the page (bridge_script.js with the WebKit transport), decoded and answered
// on the GTK main thread, with the command itself run by the command worker.

#include "core/commands.h"
#include "shell/command_worker.h"

#include <webkit2/webkit2.h>

namespace tarnwick::shell {

// Adds the document-start script and the reply-capable message handler to
// the view's content manager, before its first load. Only the top-level
// document on the page's own origin is answered. `context` and `worker` must
// outlive the web view.
void install_invoke_bridge(WebKitWebView* view, const Context* context, CommandRunner* worker);

}  // namespace tarnwick::shell
