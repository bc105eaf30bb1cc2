/*
 * Turns the runtime's strings and result codes into UTF-8 text the caller owns.
 */
#include "shell/win32/webview2_errors.h"

#include <cstdio>

#include "platform/win32_text.h"

namespace tarnwick::shell::win32 {

using platform::win32::wide_to_wtf8;

std::string take_text(LPWSTR text) {
    // A null pointer gives an empty string, and CoTaskMemFree accepts null too.
    std::string utf8 = text ? wide_to_wtf8(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

std::string failure_text(const char* step, HRESULT result) {
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return std::string(step) + ": the Microsoft Edge WebView2 Runtime is not installed";
    }
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system stores a new buffer's address in message, hence the cast. On
    // failure the length is 0.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // System messages end in a full stop and a line break, trimmed below so the code can follow:
    // "Access is denied.\r\n" becomes "Access is denied".
    std::string text = length ? wide_to_wtf8(std::wstring_view(message, length)) : std::string("unknown error");
    ::LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(step) + ": " + text + " (HRESULT " + code + ")";
}

}  // namespace tarnwick::shell::win32
