#pragma once
// The page view's settings as built: browser tools only in development
// builds, no zoom, and no browser accelerator keys (F5 and Ctrl+R reload,
// which would cut the page's pending calls) in release builds.

#include "shell/win32/webview2_abi.h"

namespace tarnwick::shell::win32 {

void configure_settings(webview2::ICoreWebView2* view);

}  // namespace tarnwick::shell::win32
