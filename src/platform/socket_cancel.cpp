#include "platform/socket_cancel.h"

namespace tarnwick::platform {
namespace {

thread_local SocketWaitCanceller* bound = nullptr;

}  // namespace

void SocketWaitCanceller::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    for (std::intptr_t handle : sockets_) interrupt(handle);
}

// Called with the lock held.
void SocketWaitCanceller::interrupt(std::intptr_t handle) {
    if (!closed_.contains(handle) && interrupt_socket(handle)) closed_.insert(handle);
}

bool SocketWaitCanceller::cancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

// A socket opened after the cancel is interrupted at once: its connect or
// first wait then fails.
void SocketWaitCanceller::watch(std::intptr_t handle) {
    std::lock_guard guard(lock_);
    sockets_.insert(handle);
    if (cancelled_) interrupt(handle);
}

// Called before the socket is closed, so cancel() never touches a handle
// the system may already have given to someone else.
bool SocketWaitCanceller::unwatch(std::intptr_t handle) {
    std::lock_guard guard(lock_);
    sockets_.erase(handle);
    return closed_.erase(handle) > 0;
}

void bind_socket_waits(SocketWaitCanceller* canceller) { bound = canceller; }

SocketWaitCanceller* socket_wait_canceller() { return bound; }

}  // namespace tarnwick::platform
