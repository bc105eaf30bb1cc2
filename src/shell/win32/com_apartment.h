#pragma once
// The UI thread's COM apartment: WebView2 runs in a single-threaded
// apartment on the thread that created it.

#include <objbase.h>

namespace tarnwick::shell::win32 {

class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

}  // namespace tarnwick::shell::win32
