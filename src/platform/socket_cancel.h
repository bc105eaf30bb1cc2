#pragma once
// Ending a thread's socket waits from another thread. The window's command
// worker binds its thread to a canceller; when the window closes it cancels,
// and the running command's wait on the daemon (connect, send, receive)
// ends at once with an error instead of at its time limits, so the process
// can exit.

#include <cstdint>
#include <mutex>
#include <set>

namespace tarnwick::platform {

class SocketWaitCanceller {
public:
    // Any thread. Ends the waits of the open sockets of the threads bound to
    // this canceller, and makes every later connect on them fail.
    void cancel();
    bool cancelled() const;

    // The socket layer's side: the sockets whose waits cancel() ends.
    void watch(std::intptr_t handle);
    // Called before the owner closes the socket; true when the cancel has
    // already closed it, and the owner must not close it again.
    bool unwatch(std::intptr_t handle);

private:
    void interrupt(std::intptr_t handle);

    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::set<std::intptr_t> sockets_;
    std::set<std::intptr_t> closed_;
};

// Binds the calling thread's sockets to `canceller` (nullptr: unbound); the
// canceller must outlive the binding.
void bind_socket_waits(SocketWaitCanceller* canceller);

// The calling thread's canceller, or nullptr.
SocketWaitCanceller* socket_wait_canceller();

// The error text of a connect refused because the waits were cancelled.
inline constexpr const char* cancelled_wait_text = "The request was cancelled: the window is closing";

// Per system: wakes every wait on the socket. POSIX shuts it down in both
// directions and leaves the closing to its owner (false); Windows closes it,
// the one way that ends a blocking receive there whatever the peer does
// (true).
bool interrupt_socket(std::intptr_t handle);

}  // namespace tarnwick::platform
