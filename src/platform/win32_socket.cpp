// The Win32 loopback TCP client of platform.h, on Winsock 2.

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

Result<TcpConnection> tcp_connect(const std::string& ipv4_address, std::uint16_t port) {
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
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return last_socket_error();
    return connection;
}

}  // namespace tarnwick::platform
