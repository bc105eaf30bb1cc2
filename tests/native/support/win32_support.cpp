// The Windows side of the test support: temporary folders, environment,
// Winsock loopback servers and copies of the fake daemon executable.

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"
#include "support/win32_fake_exe.h"
#include "support/win32_wine.h"

namespace tarnwick::test {
namespace {

std::wstring wide(std::string_view native_text) { return platform::path_from_text(native_text).native(); }

std::filesystem::path own_folder() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return std::filesystem::path(buffer).parent_path();
}

// Clears the read-only attribute everywhere below `root`, so a test that set
// it does not keep its folder from being removed.
void make_writable(const std::filesystem::path& root) {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored); it != std::filesystem::recursive_directory_iterator();
         it.increment(ignored)) {
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace

// ---- files ------------------------------------------------------------------

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::path(std::wstring(base, length)) / (L"tarnwick-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                                                 std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64()));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) path_ = platform::path_to_text(candidate);
    }
    if (path_.empty()) ADD_FAILURE() << "no temporary folder could be made";
}

TempDir::~TempDir() {
    const auto root = platform::path_from_text(path_);
    make_writable(root);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// An unpaired high surrogate, as WTF-8.
std::string invalid_unicode_name() { return "place-\xED\xA0\x80"; }

bool file_names_may_be_invalid_unicode() { return !win32::running_under_wine(); }

// Needs developer mode or the symbolic-link privilege on Windows. Wine reports
// success without making anything, so the link's own entry is looked for.
bool make_symlink(const std::string& target, const std::string& link) {
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (platform::is_folder(platform::path_from_text(target)) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags)) return false;
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileExW(wide(link).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// ---- environment ------------------------------------------------------------

// The process environment block is what platform.h reads (GetEnvironmentVariableW).
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    old_ = platform::environment_variable(name_);
    ::SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() { ::SetEnvironmentVariableW(wide(name_).c_str(), old_ ? wide(*old_).c_str() : nullptr); }

// ---- loopback servers ----------------------------------------------------------

namespace {

void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET bind_loopback(std::uint16_t port) {
    start_winsock();
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET;
    // Exclusive: on Windows another socket could otherwise bind the same port.
    BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

std::uint16_t port_of(SOCKET socket) {
    sockaddr_in address{};
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ::ntohs(address.sin_port);
}

// Waits up to `ms` for the socket to be readable (or closed by the peer).
bool wait_readable(SOCKET socket, int ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

std::size_t content_length(const std::string& head) {
    const std::string key = "Content-Length: ";
    const auto at = head.find(key);
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(head.c_str() + at + key.size(), nullptr, 10));
}

constexpr int poll_ms = 20;

}  // namespace

struct FakeDaemon::State {
    SOCKET listen_socket = INVALID_SOCKET;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, Reply>> routes;
    std::vector<std::string> requests;
    std::size_t connections = 0;

    Reply reply_for(const std::string& request) const {
        std::lock_guard lock(mutex);
        for (const auto& [prefix, reply] : routes) {
            if (request.compare(0, prefix.size() + 1, prefix + " ") == 0) return reply;
        }
        return Reply::json(R"({"error":"not found"})", 404);
    }

    // The request's head and the body its Content-Length announces; gives up
    // after two seconds of silence.
    std::string read_request(SOCKET socket) const {
        std::string request;
        char buffer[65536];
        std::size_t wanted = std::string::npos;
        int silent_ms = 0;
        while (request.size() < wanted && silent_ms < 2000 && !stopping) {
            if (!wait_readable(socket, poll_ms)) {
                silent_ms += poll_ms;
                continue;
            }
            silent_ms = 0;
            const int got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
            const auto head_end = request.find("\r\n\r\n");
            if (wanted == std::string::npos && head_end != std::string::npos) {
                wanted = head_end + 4 + content_length(request.substr(0, head_end));
            }
        }
        return request;
    }

    void serve(SOCKET socket) {
        const std::string request = read_request(socket);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        const Reply reply = reply_for(request);
        std::string_view rest = reply.bytes;
        while (!rest.empty() && !stopping) {
            const int sent = ::send(socket, rest.data(), reply.trickle.count() > 0 ? 1 : static_cast<int>(rest.size()), 0);
            if (sent <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(sent));
            // A client that hung up ends the next send.
            if (reply.trickle.count() > 0) std::this_thread::sleep_for(reply.trickle);
        }
        if (reply.go_silent) {
            // Hold the connection until the client gives up or we stop.
            char sink[4096];
            while (!stopping) {
                if (wait_readable(socket, poll_ms) && ::recv(socket, sink, sizeof sink, 0) <= 0) break;
            }
        }
        ::shutdown(socket, SD_SEND);
        ::closesocket(socket);
    }

    void run() {
        while (!stopping) {
            if (!wait_readable(listen_socket, poll_ms)) continue;
            const SOCKET socket = ::accept(listen_socket, nullptr, nullptr);
            if (socket == INVALID_SOCKET) continue;
            {
                std::lock_guard lock(mutex);
                ++connections;
            }
            serve(socket);
        }
    }
};

FakeDaemon::FakeDaemon(std::uint16_t port) : state_(std::make_unique<State>()) {
    state_->listen_socket = bind_loopback(port);
    if (state_->listen_socket == INVALID_SOCKET) return;
    if (::listen(state_->listen_socket, 16) != 0) {
        ::closesocket(state_->listen_socket);
        state_->listen_socket = INVALID_SOCKET;
        return;
    }
    state_->port = port_of(state_->listen_socket);
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

FakeDaemon::~FakeDaemon() {
    state_->stopping = true;
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->listen_socket != INVALID_SOCKET) ::closesocket(state_->listen_socket);
}

bool FakeDaemon::listening() const { return state_->listen_socket != INVALID_SOCKET; }
std::uint16_t FakeDaemon::port() const { return state_->port; }

void FakeDaemon::route(std::string method_and_path, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->routes.emplace_back(std::move(method_and_path), std::move(reply));
}

std::vector<std::string> FakeDaemon::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakeDaemon::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

PortHold::PortHold(std::uint16_t port) {
    const SOCKET socket = bind_loopback(port);
    handle_ = socket == INVALID_SOCKET ? -1 : static_cast<long long>(socket);
}

PortHold::~PortHold() {
    if (handle_ >= 0) ::closesocket(static_cast<SOCKET>(handle_));
}

std::uint16_t unused_port() {
    // Bound and released: nothing listens there afterwards.
    const SOCKET socket = bind_loopback(0);
    const std::uint16_t port = port_of(socket);
    ::closesocket(socket);
    return port;
}

bool listener_owners_known() { return !win32::running_under_wine(); }

StalledListener::StalledListener() {
    const SOCKET listener = bind_loopback(0);
    if (listener == INVALID_SOCKET) return;
    handles_.push_back(static_cast<long long>(listener));
    // The smallest queue: the connections below fill it, and the system
    // drops every later handshake without an answer.
    if (::listen(listener, 1) != 0) return;
    port_ = port_of(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port_);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 4; ++i) {
        const SOCKET client = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (client == INVALID_SOCKET) return;
        handles_.push_back(static_cast<long long>(client));
        u_long non_blocking = 1;
        ::ioctlsocket(client, FIONBIO, &non_blocking);
        (void)::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    stalled_ = true;
}

StalledListener::~StalledListener() {
    for (const long long handle : handles_) ::closesocket(static_cast<SOCKET>(handle));
}

// ---- fake daemon executable ------------------------------------------------------

void write_fake_exe(const std::string& path, const FakeExe& behaviour) {
    win32::Behaviour windows;
    windows.exit_code = behaviour.exit_code;
    windows.hang = behaviour.hang;
    windows.record_file = behaviour.record_file;
    windows.standard_output = behaviour.standard_output;
    win32::write_fake_exe_with(path, windows);
}

void win32::write_fake_exe_with(const std::string& path, const Behaviour& behaviour) {
    // Built beside the test executable (see tests/native/win32.cmake).
    auto image = platform::read_file(own_folder() / L"tarnwick_fake_daemon.exe");
    ASSERT_TRUE(image.ok()) << "fake daemon executable: " << image.error();
    std::string bytes = std::move(image.value());
    bytes += behaviour_marker;
    bytes += encode_behaviour(behaviour);
    write_text(path, bytes);
}

// Windows keeps no zombie processes; what a parent can leak are the process
// and thread handles, which the Windows-only tests count.
bool no_unreaped_children() { return true; }

}  // namespace tarnwick::test
