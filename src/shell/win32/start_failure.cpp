// tarnwick.exe's start-up failure, shown in a message box: a GUI program has
// no visible standard error.

#include <windows.h>

#include "platform/win32_text.h"
#include "shell/app.h"
#include "shell/identity.h"
#include "shell/win32/app.h"

namespace tarnwick::shell {

void show_start_failure(const std::string& message) {
    const std::string text = message + "\n\nTarnwick shows its console in the Microsoft Edge WebView2 Runtime. " + "Get it from " +
                             win32::webview2_download_address;
    const std::wstring wide_text = platform::win32::wtf8_to_wide(text);
    const std::wstring title = platform::win32::wtf8_to_wide(product_name);
    ::MessageBoxW(nullptr, wide_text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tarnwick::shell
