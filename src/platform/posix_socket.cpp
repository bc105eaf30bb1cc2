// The POSIX loopback TCP client of platform.h: connect, time-outs, send and
// receive, each interruption by a signal repeated; the connect has a time
// limit of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/platform.h"
#include "platform/posix_fd.h"
#include "platform/socket_cancel.h"

namespace tarnwick::platform {

using posix::last_error;

void TcpConnection::close() {
    if (handle_ == invalid_handle) return;
    SocketWaitCanceller* canceller = socket_wait_canceller();
    if (!canceller || !canceller->unwatch(handle_)) ::close(static_cast<int>(handle_));
    handle_ = invalid_handle;
}

bool interrupt_socket(std::intptr_t handle) {
    ::shutdown(static_cast<int>(handle), SHUT_RDWR);
    return false;
}

namespace {

Result<void> set_timeout(std::intptr_t handle, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(static_cast<int>(handle), SOL_SOCKET, option, &value, sizeof value) != 0) return last_error();
    return {};
}

}  // namespace

Result<void> TcpConnection::set_receive_timeout(std::chrono::milliseconds timeout) { return set_timeout(handle_, SO_RCVTIMEO, timeout); }

Result<void> TcpConnection::set_send_timeout(std::chrono::milliseconds timeout) { return set_timeout(handle_, SO_SNDTIMEO, timeout); }

Result<std::size_t> TcpConnection::send_some(std::string_view bytes) {
    while (true) {
        const ssize_t sent = ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno != EINTR) return last_error();
    }
}

Result<std::size_t> TcpConnection::receive_some(char* buffer, std::size_t capacity) {
    while (true) {
        const ssize_t got = ::recv(static_cast<int>(handle_), buffer, capacity, 0);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return last_error();
    }
}

namespace {

// Connects the non-blocking `fd`, waiting at most `time_limit` for the
// handshake, and leaves it blocking again.
Result<void> connect_within(int fd, const sockaddr_in& address, std::chrono::milliseconds time_limit) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return last_error();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return last_error();
        const auto deadline = std::chrono::steady_clock::now() + time_limit;
        pollfd wanted{fd, POLLOUT, 0};
        while (true) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = left.count() > 0 ? ::poll(&wanted, 1, static_cast<int>(left.count())) : 0;
            if (ready > 0) break;
            if (ready == 0) return Error{os_error_text(ETIMEDOUT)};
            if (errno != EINTR) return last_error();
        }
        int failure = 0;
        socklen_t length = sizeof failure;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return last_error();
        if (failure != 0) return Error{os_error_text(failure)};
    }
    if (::fcntl(fd, F_SETFL, flags) != 0) return last_error();
    return {};
}

}  // namespace

Result<TcpConnection> tcp_connect(const std::string& ipv4_address, std::uint16_t port, std::chrono::milliseconds time_limit) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4_address.c_str(), &address.sin_addr) != 1) return Error{os_error_text(EINVAL)};

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return last_error();
    TcpConnection connection(fd);
    SocketWaitCanceller* canceller = socket_wait_canceller();
    if (canceller) canceller->watch(fd);
    if (canceller && canceller->cancelled()) return Error{cancelled_wait_text};
    // A cancel while the handshake is pending ends the wait (the socket is
    // shut down or closed under it); report it as the cancel it is.
    auto connected = connect_within(fd, address, time_limit);
    if (canceller && canceller->cancelled()) return Error{cancelled_wait_text};
    if (!connected) return Error{connected.error()};
    return connection;
}

}  // namespace tarnwick::platform
