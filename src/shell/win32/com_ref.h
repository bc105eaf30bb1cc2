#pragma once
// One counted reference to a COM object, released when it goes.

#include <utility>

namespace tarnwick::shell::win32 {

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes a new reference on `object`.
    explicit ComRef(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    ComRef(const ComRef& other) : ComRef(other.object_) {}
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() {
        if (object_) object_->Release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For out parameters: drops the current reference and takes the one the
    // callee writes.
    T** put() {
        *this = ComRef();
        return &object_;
    }

private:
    T* object_ = nullptr;
};

}  // namespace tarnwick::shell::win32
