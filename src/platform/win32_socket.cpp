// The Win32 loopback TCP client of platform.h, on Winsock 2; the connect
// has a time limit of its own.

#include "platform/platform.h"
#include "platform/socket_cancel.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

namespace tarnwick::platform {
namespace {

Error last_socket_error() { return Error{os_error_text(::WSAGetLastError())}; }

SOCKET socket_of(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Winsock is started once for the life of the process and never cleaned up:
// connections may be made from any thread at any time.
Result<void> start_winsock() {
    static int startup_code = -1;
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        startup_code = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (startup_code != 0) return Error{os_error_text(startup_code)};
    return {};
}

// Winsock takes its time-outs as a DWORD of milliseconds.
Result<void> set_timeout(std::intptr_t handle, int option, std::chrono::milliseconds timeout) {
    const DWORD value = static_cast<DWORD>(timeout.count());
    if (::setsockopt(socket_of(handle), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
        return last_socket_error();
    }
    return {};
}

// One call moves at most this much, as Winsock counts in int.
constexpr std::size_t max_chunk = 1u << 30;

}  // namespace

void TcpConnection::close() {
    if (handle_ == invalid_handle) return;
    SocketWaitCanceller* canceller = socket_wait_canceller();
    if (!canceller || !canceller->unwatch(handle_)) ::closesocket(socket_of(handle_));
    handle_ = invalid_handle;
}

bool interrupt_socket(std::intptr_t handle) { return ::closesocket(socket_of(handle)) == 0; }

Result<void> TcpConnection::set_receive_timeout(std::chrono::milliseconds timeout) { return set_timeout(handle_, SO_RCVTIMEO, timeout); }

Result<void> TcpConnection::set_send_timeout(std::chrono::milliseconds timeout) { return set_timeout(handle_, SO_SNDTIMEO, timeout); }

Result<std::size_t> TcpConnection::send_some(std::string_view bytes) {
    const int length = static_cast<int>(std::min(bytes.size(), max_chunk));
    while (true) {
        const int sent = ::send(socket_of(handle_), bytes.data(), length, 0);
        if (sent != SOCKET_ERROR) return static_cast<std::size_t>(sent);
        if (::WSAGetLastError() != WSAEINTR) return last_socket_error();
    }
}

Result<std::size_t> TcpConnection::receive_some(char* buffer, std::size_t capacity) {
    const int length = static_cast<int>(std::min(capacity, max_chunk));
    while (true) {
        const int got = ::recv(socket_of(handle_), buffer, length, 0);
        if (got != SOCKET_ERROR) return static_cast<std::size_t>(got);
        if (::WSAGetLastError() != WSAEINTR) return last_socket_error();
    }
}

namespace {

Result<void> set_blocking(SOCKET socket, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return last_socket_error();
    return {};
}

// Connects `socket` without blocking, waits at most `time_limit` for the
// handshake, and leaves it blocking again.
Result<void> connect_within(SOCKET socket, const sockaddr_in& address, std::chrono::milliseconds time_limit) {
    if (auto set = set_blocking(socket, false); !set) return set;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return last_socket_error();
        const auto deadline = std::chrono::steady_clock::now() + time_limit;
        fd_set writable;
        fd_set failed;
        while (true) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Error{os_error_text(WSAETIMEDOUT)};
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            FD_SET(socket, &failed);
            timeval wait{static_cast<long>(left.count() / 1000), static_cast<long>((left.count() % 1000) * 1000)};
            const int ready = ::select(0, nullptr, &writable, &failed, &wait);
            if (ready == SOCKET_ERROR) return last_socket_error();
            if (ready > 0) break;
        }
        if (FD_ISSET(socket, &failed)) {
            int failure = 0;
            int length = sizeof failure;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length);
            return Error{os_error_text(failure != 0 ? failure : WSAECONNREFUSED)};
        }
    }
    return set_blocking(socket, true);
}

}  // namespace

Result<TcpConnection> tcp_connect(const std::string& ipv4_address, std::uint16_t port, std::chrono::milliseconds time_limit) {
    if (auto started = start_winsock(); !started) return Error{started.error()};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, ipv4_address.c_str(), &address.sin_addr) != 1) return Error{os_error_text(WSAEINVAL)};

    // Not inheritable: a daemon launched meanwhile must not hold it open.
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return last_socket_error();
    TcpConnection connection(static_cast<std::intptr_t>(socket));
    SocketWaitCanceller* canceller = socket_wait_canceller();
    if (canceller) canceller->watch(static_cast<std::intptr_t>(socket));
    if (canceller && canceller->cancelled()) return Error{cancelled_wait_text};
    // A cancel while the handshake is pending ends the wait (the socket is
    // shut down or closed under it); report it as the cancel it is.
    auto connected = connect_within(socket, address, time_limit);
    if (canceller && canceller->cancelled()) return Error{cancelled_wait_text};
    if (!connected) return Error{connected.error()};
    return connection;
}

}  // namespace tarnwick::platform
