#pragma once
// A loopback listener owned by another user, for the checks that send the
// API key only to a daemon of this user. POSIX only: a child process that
// drops to the user "nobody" (uid 65534) listens on an ephemeral port until
// this object is destroyed. Only root can set that up; listening() is false
// otherwise.

#include <sys/types.h>

#include <cstdint>

namespace tarnwick::test {

class ForeignListener {
public:
    static constexpr unsigned owner = 65534;

    ForeignListener();
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

private:
    pid_t child_ = -1;
    int hold_ = -1;  // the child listens until this pipe closes
    std::uint16_t port_ = 0;
};

}  // namespace tarnwick::test
