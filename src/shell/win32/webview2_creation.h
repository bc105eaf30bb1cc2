#pragma once
// Creating the WebView2 engine: environment, then controller, then the page
// view's settings and events.

#include <functional>

#include "shell/win32/web_engine.h"
#include "shell/win32/webview2_runtime.h"

namespace tarnwick::shell::win32 {

// An EngineFactory once bound to the runtime's entry. The outcome's error
// names the step (environment, controller) that failed and why.
void create_webview2_engine(const EnvironmentEntry& entry, HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done);

}  // namespace tarnwick::shell::win32
