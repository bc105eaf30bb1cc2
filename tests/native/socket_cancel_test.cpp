// A thread's wait on the daemon ends when another thread cancels it: the
// window's command worker relies on this to exit at once on close.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/daemon_client.h"
#include "platform/socket_cancel.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Far longer than the test ever runs unless the cancel fails.
constexpr auto daemon_patience = 60s;

#ifdef _WIN32
using socklen_t = int;
#endif

// A loopback port whose listener never accepts: the system completes the
// connection, and nobody ever reads, answers or closes it, so nothing but
// the cancel can end a wait on it.
class UnansweredListener {
public:
    UnansweredListener() {
#ifdef _WIN32
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(socket_, 4);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~UnansweredListener() {
#ifdef _WIN32
        ::closesocket(socket_);
#else
        ::close(socket_);
#endif
    }
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
#ifdef _WIN32
    SOCKET socket_;
#else
    int socket_;
#endif
    std::uint16_t port_ = 0;
};

TEST(SocketWaitCancel, ACancelEndsAReceiveThatWouldOtherwiseWaitOutItsTimeLimit) {
    UnansweredListener daemon;
    Context context;
    context.env = test::env_table({});
    context.daemon_port = daemon.port();
    context.daemon_io_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(daemon_patience);

    platform::SocketWaitCanceller canceller;
    std::atomic<bool> asking{false};
    Result<Json> waited = Error{"not run"};
    Result<Json> after = Error{"not run"};
    std::thread worker([&] {
        platform::bind_socket_waits(&canceller);
        asking = true;
        waited = daemon_request(context, "GET", "/health");
        after = daemon_request(context, "GET", "/health");
        platform::bind_socket_waits(nullptr);
    });
    while (!asking) std::this_thread::sleep_for(5ms);
    // The request is sent at once and then waits for an answer.
    std::this_thread::sleep_for(200ms);
    canceller.cancel();
    worker.join();

    ASSERT_FALSE(waited.ok());
    // Had the cancel not reached it, the receive would have ended by its
    // time-out (EAGAIN on Linux, WSAETIMEDOUT on Windows).
    for (const char* timed_out : {"(os error 11)", "(os error 10060)"}) {
        EXPECT_EQ(waited.error().find(timed_out), std::string::npos) << waited.error();
    }
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), platform::cancelled_wait_text);
}

TEST(SocketWaitCancel, AnUnboundThreadIsNotCancelled) {
    test::FakeDaemon daemon;
    daemon.route("GET /health", test::Reply::json(R"({"ok":true})"));
    Context context;
    context.env = test::env_table({});
    context.daemon_port = daemon.port();
    platform::SocketWaitCanceller canceller;
    canceller.cancel();
    EXPECT_TRUE(daemon_request(context, "GET", "/health").ok());
}

}  // namespace
}  // namespace tarnwick
