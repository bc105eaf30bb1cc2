// tarnwick.exe's WebView2 Runtime search alone: prints the registered
// runtime folder, or "none".

#include <cstdio>

#include "platform/win32_text.h"
#include "shell/win32/webview2_runtime.h"

int main() {
    const auto folder = tarnwick::shell::win32::registered_runtime_folder();
    std::printf("%s\n", folder ? tarnwick::platform::win32::wide_to_wtf8(*folder).c_str() : "none");
    return 0;
}
