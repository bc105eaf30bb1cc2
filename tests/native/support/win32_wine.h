#pragma once
// Whether the Windows tests run under Wine rather than on Windows itself.

#include <windows.h>

namespace tarnwick::test::win32 {

// Wine's ntdll exports wine_get_version; Windows' does not.
inline bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine keeps file names as UTF-8 on the host, which has no form for an
// unpaired surrogate: creating such a name fails there, as it never does on
// NTFS.
inline const char* no_unpaired_surrogate_names_reason() { return "Wine cannot store file names with unpaired surrogates (Windows can)"; }

}  // namespace tarnwick::test::win32
