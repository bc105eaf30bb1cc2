#include "support/posix_foreign_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test {
namespace {

// In the child: only system calls, as the test process has other threads.
[[noreturn]] void listen_as_nobody(int report, int hold) {
    if (::setgid(ForeignListener::owner) != 0 || ::setuid(ForeignListener::owner) != 0) ::_exit(1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::_exit(1);
    }
    const std::uint16_t port = ntohs(address.sin_port);
    if (::write(report, &port, sizeof port) != sizeof port) ::_exit(1);
    char byte;
    while (::read(hold, &byte, 1) > 0) {}
    ::_exit(0);
}

}  // namespace

ForeignListener::ForeignListener() {
    if (::geteuid() != 0) return;
    int report[2];
    int hold[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        // The child's copy of the write end would keep its own read open.
        ::close(hold[1]);
        ::close(report[0]);
        listen_as_nobody(report[1], hold[0]);
    }
    ::close(report[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    std::uint16_t port = 0;
    if (child_ > 0 && ::read(report[0], &port, sizeof port) == sizeof port) port_ = port;
    ::close(report[0]);
}

ForeignListener::~ForeignListener() {
    if (hold_ >= 0) ::close(hold_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace tarnwick::test
