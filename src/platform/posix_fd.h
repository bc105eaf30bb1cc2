#pragma once
// Helpers shared by the POSIX files of the platform layer: a file descriptor
// that closes itself, and errno as an error value.

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"

namespace tarnwick::platform::posix {

inline Error last_error() { return Error{os_error_text(errno)}; }

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace tarnwick::platform::posix
