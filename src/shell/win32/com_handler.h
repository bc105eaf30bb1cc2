#pragma once
// A COM object of one WebView2 handler interface whose Invoke calls a
// function. These are our entry points from the runtime: nothing may unwind
// through its frames, so every C++ exception ends here as an HRESULT.

#include <windows.h>

#include <functional>
#include <new>
#include <utility>

namespace tarnwick::shell::win32 {

template <class Interface, const GUID& iid, class... Args>
class ComHandler final : public Interface {
public:
    explicit ComHandler(std::function<HRESULT(Args...)> call) : call_(std::move(call)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) noexcept override {
        if (!out) return E_POINTER;
        if (!::IsEqualIID(asked, IID_IUnknown) && !::IsEqualIID(asked, iid)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = ::InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
        try {
            return call_(args...);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    std::function<HRESULT(Args...)> call_;
    LONG references_ = 1;
};

// Hands a new handler to `subscribe` and drops this side's reference.
template <class Handler, class Subscribe, class Call>
HRESULT with_handler(Subscribe subscribe, Call call) {
    Handler* handler = new Handler(std::move(call));
    const HRESULT result = subscribe(handler);
    handler->Release();
    return result;
}

}  // namespace tarnwick::shell::win32
