#pragma once
// The page view's events, handed to the window's EngineEvents.

#include <memory>

#include "shell/win32/com_ref.h"
#include "shell/win32/web_engine.h"
#include "shell/win32/webview2_abi.h"

namespace tarnwick::shell::win32 {

void subscribe_events(webview2::ICoreWebView2* view, ComRef<webview2::ICoreWebView2Environment> environment,
                      std::shared_ptr<EngineEvents> events);

}  // namespace tarnwick::shell::win32
