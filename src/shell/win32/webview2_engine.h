#pragma once
// The engine of tarnwick.exe: a WebView2 controller and its page view behind
// the engine seam. It only translates: every decision is made by the
// EngineEvents it is given (webview2_events.h).

#include <memory>

#include "shell/win32/com_ref.h"
#include "shell/win32/web_engine.h"
#include "shell/win32/webview2_abi.h"

namespace tarnwick::shell::win32 {

std::unique_ptr<WebEngine> make_webview2_engine(ComRef<webview2::ICoreWebView2Controller> controller, ComRef<webview2::ICoreWebView2> view);

}  // namespace tarnwick::shell::win32
