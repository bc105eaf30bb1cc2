#pragma once
// The texts of WebView2 failures, naming the step that failed.

#include <windows.h>

#include <string>

namespace tarnwick::shell::win32 {

// "<step>: <the system's message> (HRESULT 0x...)", or that the runtime is
// not installed.
std::string failure_text(const char* step, HRESULT result);

// Text the runtime allocated, as UTF-8; the runtime's copy is freed.
std::string take_text(LPWSTR text);

}  // namespace tarnwick::shell::win32
