#pragma once
// Answers a request under the resource filter with a stored file.

#include "shell/page_response.h"
#include "shell/win32/webview2_abi.h"

namespace tarnwick::shell::win32 {

void answer_resource(webview2::ICoreWebView2Environment* environment, webview2::ICoreWebView2WebResourceRequestedEventArgs* args,
                     const PageResponse& answer);

}  // namespace tarnwick::shell::win32
