// The Windows window stays responsive while a command waits on a daemon that
// accepts and never answers: run_app with a fake engine whose page asks for
// `app_status`, and a second thread that keeps sending the window WM_NULL,
// as Windows does to tell a hung window, and times each round trip.

// Winsock 2 before anything that brings in <windows.h>.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "shell/win32/app.h"

namespace tarnwick::shell::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* page = "https://tarnwick.localhost/";
constexpr auto daemon_wait = 3000ms;

// A loopback port that takes connections and never reads or answers: a
// listening socket nobody accepts on (the system completes the connection).
class SilentDaemon {
public:
    SilentDaemon() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(socket_, 16);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~SilentDaemon() {
        ::closesocket(socket_);
        ::WSACleanup();
    }
    SilentDaemon(const SilentDaemon&) = delete;
    SilentDaemon& operator=(const SilentDaemon&) = delete;

    std::uint16_t port() const { return port_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

Context hung_daemon_context(std::uint16_t port) {
    Context context;
    context.env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA" || name == "APPDATA") return "tarnwick-no-such-folder";
        return std::nullopt;
    };
    context.daemon_port = port;
    context.daemon_io_timeout = daemon_wait;
    return context;
}

// An engine that hands what the window posts to the page to `on_post`.
class ReplyEngine final : public WebEngine {
public:
    explicit ReplyEngine(std::function<void(std::string_view)> on_post) : on_post_(std::move(on_post)) {}
    void add_document_start_script(std::string_view, std::function<void(bool)> done) override { done(true); }
    void add_resource_filter(std::string_view) override {}
    void navigate(std::string_view) override {}
    void reload() override {}
    void post_json(std::string_view json) override { on_post_(json); }
    void set_bounds(const RECT&) override {}
    void focus() override {}

private:
    std::function<void(std::string_view)> on_post_;
};

// From its own thread, sends the window WM_NULL again and again until
// stopped and keeps the longest round trip.
class Heartbeat {
public:
    void start(HWND window) {
        thread_ = std::thread([this, window] {
            while (!stop_) {
                const auto sent = Clock::now();
                DWORD_PTR ignored = 0;
                if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored)) break;
                const auto trip = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
                if (trip > longest_ms_) longest_ms_ = trip;
                ++beats_;
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~Heartbeat() { stop(); }

    std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_ms_); }
    int beats() const { return beats_; }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> longest_ms_{0};
    std::atomic<int> beats_{0};
};

TEST(ResponsiveWindow, TheWindowAnswersWhileACommandWaitsOnTheDaemon) {
    SilentDaemon daemon;
    const Context context = hung_daemon_context(daemon.port());
    Heartbeat heartbeat;
    std::vector<std::string> replies;
    Clock::time_point asked, answered;
    int beats_while_waiting = 0;
    std::chrono::milliseconds longest_while_waiting{};

    const auto result = run_app(
        [&](HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done) {
            done(std::make_unique<ReplyEngine>([&, parent](std::string_view json) {
                answered = Clock::now();
                beats_while_waiting = heartbeat.beats();
                longest_while_waiting = heartbeat.longest();
                replies.emplace_back(json);
                ::PostMessageW(parent, WM_CLOSE, 0, 0);
            }));
            heartbeat.start(parent);
            asked = Clock::now();
            events.message_received(page, R"({"id":1,"command":"app_status","args":{}})");
        },
        context);
    heartbeat.stop();

    EXPECT_EQ(result, std::nullopt);
    ASSERT_EQ(replies.size(), 1u);
    const Result<Json> reply = parse_json(replies[0]);
    ASSERT_TRUE(reply.ok()) << replies[0];
    EXPECT_EQ(reply.value()["ok"], true) << replies[0];
    EXPECT_EQ(reply.value()["value"]["daemonReachable"], false) << replies[0];
    EXPECT_GE(answered - asked, daemon_wait - 500ms) << "the command did not wait on the daemon";
    // The window answered all along: many round trips, none of them anywhere
    // near the command's own wait (a loose bound: the machine is shared).
    EXPECT_GE(beats_while_waiting, 10);
    EXPECT_LT(longest_while_waiting, 1000ms);
}

TEST(ResponsiveWindow, ClosingWhileACommandWaitsCancelsTheWaitAndEndsTheRun) {
    SilentDaemon daemon;
    // A daemon wait far longer than the run may take once the window closes.
    constexpr auto long_wait = 30s;
    Context context = hung_daemon_context(daemon.port());
    context.daemon_io_timeout = long_wait;
    int replies = 0;
    Clock::time_point closed;

    const auto result = run_app(
        [&](HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done) {
            done(std::make_unique<ReplyEngine>([&](std::string_view) { ++replies; }));
            events.message_received(page, R"({"id":1,"command":"app_status","args":{}})");
            events.message_received(page, R"({"id":2,"command":"list_projects","args":{}})");
            std::thread([parent, &closed] {
                std::this_thread::sleep_for(300ms);
                closed = Clock::now();
                ::PostMessageW(parent, WM_CLOSE, 0, 0);
            }).detach();
        },
        context);
    const auto returned = Clock::now();

    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(replies, 0) << "an answer reached a closed window";
    std::printf("closing to the run's end: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(returned - closed).count()));
    // Without the cancel the run would have waited out the daemon's limit.
    EXPECT_LT(returned - closed, long_wait / 2) << "the run waited for the command's own time limit";
}

}  // namespace
}  // namespace tarnwick::shell::win32
