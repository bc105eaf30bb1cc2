#pragma once
// The stand-in's COM plumbing: a counted object that reports its life by
// kind, a counted reference, and a held reference on one of the window's
// handlers.

#include <windows.h>

#include <utility>

#include "standin_report.h"

namespace standin {

// An implementation of `Interface` whose own interface id is `iid`; `bases`
// are the ids of the interfaces it extends, which it answers as well.
template <class Interface, const GUID& iid, const GUID&... bases>
class Object : public Interface {
public:
    explicit Object(const char* kind) : kind_(kind) { object_created(kind); }
    virtual ~Object() { object_destroyed(kind_); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out) return E_POINTER;
        if (!::IsEqualIID(asked, IID_IUnknown) && !::IsEqualIID(asked, iid) && !(::IsEqualIID(asked, bases) || ...)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    const char* kind_;
    LONG references_ = 1;
};

// One counted reference; `adopt` takes over a reference already counted.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    explicit Ref(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) object_->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // A new reference for an out parameter.
    T* share() const {
        if (object_) object_->AddRef();
        return object_;
    }

private:
    T* object_ = nullptr;
};

// A reference held on a handler the window handed over, counted so that the
// exit report shows any the stand-in failed to give back.
template <class H>
class HeldHandler {
public:
    explicit HeldHandler(H* handler) : handler_(handler) {
        if (handler_) handler_held();
    }
    HeldHandler(HeldHandler&& other) noexcept : handler_(std::move(other.handler_)) {}
    HeldHandler& operator=(HeldHandler&& other) noexcept {
        release();
        handler_ = std::move(other.handler_);
        return *this;
    }
    ~HeldHandler() { release(); }
    H* get() const { return handler_.get(); }

private:
    void release() {
        if (handler_) {
            handler_ = Ref<H>();
            handler_dropped();
        }
    }
    Ref<H> handler_;
};

}  // namespace standin
