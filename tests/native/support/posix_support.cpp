// The POSIX side of the test support: temporary folders, environment,
// loopback servers and shell-script executables.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick::test {

// ---- files ------------------------------------------------------------------

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Make everything removable again, in case a test took permissions away.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored); it != std::filesystem::recursive_directory_iterator();
         it.increment(ignored)) {
        ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string invalid_unicode_name() { return "place-\xff"; }

bool file_names_may_be_invalid_unicode() { return true; }

bool make_symlink(const std::string& target, const std::string& link) { return ::symlink(target.c_str(), link.c_str()) == 0; }

// ---- environment ------------------------------------------------------------

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

// ---- loopback servers ----------------------------------------------------------

namespace {

int bind_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A fixed port may still have connections in TIME_WAIT from an earlier run.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Waits up to `ms` for `fd` to be readable, or for the stop pipe.
bool wait_readable(int fd, int stop_fd, int ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, ms) <= 0) return false;
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && fds[1].revents == 0;
}

std::size_t content_length(const std::string& head) {
    const std::string key = "Content-Length: ";
    const auto at = head.find(key);
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(head.c_str() + at + key.size(), nullptr, 10));
}

}  // namespace

struct FakeDaemon::State {
    int listen_fd = -1;
    int stop_pipe[2] = {-1, -1};
    std::uint16_t port = 0;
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

    // The request's head and the body its Content-Length announces.
    std::string read_request(int fd) const {
        std::string request;
        char buffer[65536];
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted && wait_readable(fd, stop_pipe[0], 2000)) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
            const auto head_end = request.find("\r\n\r\n");
            if (wanted == std::string::npos && head_end != std::string::npos) {
                wanted = head_end + 4 + content_length(request.substr(0, head_end));
            }
        }
        return request;
    }

    void serve(int fd) {
        const std::string request = read_request(fd);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        const Reply reply = reply_for(request);
        std::string_view rest = reply.bytes;
        const int trickle_ms = static_cast<int>(reply.trickle.count());
        while (!rest.empty()) {
            const ssize_t sent = ::send(fd, rest.data(), trickle_ms > 0 ? 1 : rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(sent));
            // The pause ends early when we stop; a client that hung up ends the next send.
            if (trickle_ms > 0 && wait_readable(stop_pipe[0], -1, trickle_ms)) break;
        }
        if (reply.go_silent) {
            // Hold the connection until the client gives up or we stop.
            char sink[4096];
            while (wait_readable(fd, stop_pipe[0], -1) && ::recv(fd, sink, sizeof sink, 0) > 0) {}
        }
        ::close(fd);
    }

    void run() {
        while (wait_readable(listen_fd, stop_pipe[0], -1)) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            {
                std::lock_guard lock(mutex);
                ++connections;
            }
            serve(fd);
        }
    }
};

FakeDaemon::FakeDaemon(std::uint16_t port) : state_(std::make_unique<State>()) {
    if (::pipe2(state_->stop_pipe, O_CLOEXEC) != 0) return;
    state_->listen_fd = bind_loopback(port);
    if (state_->listen_fd < 0) return;
    if (::listen(state_->listen_fd, 16) != 0) {
        ::close(state_->listen_fd);
        state_->listen_fd = -1;
        return;
    }
    state_->port = port_of(state_->listen_fd);
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

FakeDaemon::~FakeDaemon() {
    if (state_->stop_pipe[1] >= 0) (void)!::write(state_->stop_pipe[1], "x", 1);
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->listen_fd >= 0) ::close(state_->listen_fd);
    for (int fd : state_->stop_pipe) {
        if (fd >= 0) ::close(fd);
    }
}

bool FakeDaemon::listening() const { return state_->listen_fd >= 0; }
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

PortHold::PortHold(std::uint16_t port) : handle_(bind_loopback(port)) {}
PortHold::~PortHold() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::uint16_t unused_port() {
    // Bound and released: nothing listens there afterwards.
    const int fd = bind_loopback(0);
    const std::uint16_t port = port_of(fd);
    ::close(fd);
    return port;
}

bool listener_owners_known() { return true; }

StalledListener::StalledListener() {
    const int fd = bind_loopback(0);
    if (fd < 0) return;
    handles_.push_back(fd);
    // A queue of one: the connections below fill it, and the system drops
    // every later handshake without an answer.
    if (::listen(fd, 0) != 0) return;
    port_ = port_of(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 4; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (client < 0) return;
        handles_.push_back(client);
        (void)::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    stalled_ = true;
}

StalledListener::~StalledListener() {
    for (const long long handle : handles_) ::close(static_cast<int>(handle));
}

// ---- fake daemon executable ------------------------------------------------------

namespace {

std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace

void write_fake_exe(const std::string& path, const FakeExe& behaviour) {
    std::string script = "#!/bin/sh\n";
    if (!behaviour.record_file.empty()) script += "printf '%s\\n' \"$1\" >> " + shell_quoted(behaviour.record_file) + "\n";
    if (behaviour.hang) script += "exec sleep 60\n";
    script += "printf '%s' " + shell_quoted(behaviour.standard_output) + "\n";
    script += "exit " + std::to_string(behaviour.exit_code) + "\n";
    write_text(path, script);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

bool no_unreaped_children() {
    siginfo_t info{};
    // WNOWAIT: look without reaping, so the check itself hides nothing.
    const int found = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    if (found != 0) return errno == ECHILD;
    return info.si_pid == 0;
}

}  // namespace tarnwick::test
