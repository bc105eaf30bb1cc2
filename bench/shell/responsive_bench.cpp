// How long the window's UI thread stalls while the page's commands wait on a
// daemon that accepts every connection and never answers.
//
//   responsive_bench [SECONDS]
//
// For the window with commands on its UI thread (the baseline) and for the
// window with its command worker, in turn: start it with a fresh HOME
// against a hung daemon on 127.0.0.1:45678 (served by this program), wait
// for its first request, then ping its UI thread (_NET_WM_PING, 10 ms
// apart) for SECONDS (default 30) and report the longest round trip, the
// 99th percentile and the median. The page finishes booting (its first full
// render) a few seconds into that time; "after boot" leaves out the pings
// sent before the page's second request. Needs a display (make
// bench-responsive runs it under xvfb-run) and port 45678 free.

#include "daemon_port.h"
#include "wm_ping.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

using tarnwick::bench::listen_on_daemon_port;

// Accepts, reads and never answers; a connection is closed once its client
// has given up on it.
struct HungDaemon {
    int listener = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::mutex lock;
    std::vector<Clock::time_point> arrivals;

    std::vector<Clock::time_point> arrivals_so_far() {
        std::lock_guard guard(lock);
        return arrivals;
    }

    void run() {
        std::vector<int> held;
        while (!stop) {
            std::vector<pollfd> watched{{listener, POLLIN, 0}};
            for (int fd : held) watched.push_back({fd, POLLIN, 0});
            if (poll(watched.data(), watched.size(), 50) <= 0) continue;
            for (std::size_t i = watched.size() - 1; i >= 1; --i) {
                if (!watched[i].revents) continue;
                char buffer[4096];
                if (read(watched[i].fd, buffer, sizeof buffer) > 0) continue;
                close(watched[i].fd);
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i - 1));
            }
            if (watched[0].revents & POLLIN) {
                const int fd = accept(listener, nullptr, nullptr);
                if (fd >= 0) {
                    held.push_back(fd);
                    std::lock_guard guard(lock);
                    arrivals.push_back(Clock::now());
                    ++requests;
                }
            }
        }
        for (int fd : held) close(fd);
    }
};

struct Outcome {
    tarnwick::e2e::PingRun pings;
    int requests = 0;
    double longest_after_boot_ms = 0;
};

// The longest round trip of the pings sent after the window's second request.
double longest_after(const tarnwick::e2e::PingRun& pings, const std::vector<Clock::time_point>& arrivals, int first_request) {
    if (static_cast<int>(arrivals.size()) < first_request + 2) return 0;
    const Clock::time_point booted = arrivals[static_cast<std::size_t>(first_request) + 1];
    double longest = 0;
    for (std::size_t i = 0; i < pings.round_trips_ms.size(); ++i) {
        if (pings.sent_at[i] >= booted) longest = std::max(longest, pings.round_trips_ms[i]);
    }
    return longest;
}

std::optional<Outcome> measure(HungDaemon& daemon, Display* display, const char* window_program, std::chrono::seconds duration) {
    char home_template[] = "/tmp/tarnwick-bench-XXXXXX";
    const std::string home = mkdtemp(home_template);
    const int requests_before = daemon.requests;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("LOCALAPPDATA", (home + "/Local").c_str(), 1);
        setenv("APPDATA", (home + "/Roaming").c_str(), 1);
        execl(window_program, window_program, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::optional<Outcome> outcome;
    std::optional<Window> window;
    const auto give_up = Clock::now() + std::chrono::seconds(90);
    while ((!window || daemon.requests == requests_before) && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!window) window = tarnwick::e2e::find_window(display, pid, "Tarnwick");
    }
    if (window && daemon.requests > requests_before) {
        const int requests_at_start = daemon.requests;
        auto run = tarnwick::e2e::ping_window(display, *window, duration, std::chrono::milliseconds(10));
        if (run) {
            const double after_boot = longest_after(*run, daemon.arrivals_so_far(), requests_before);
            outcome = Outcome{std::move(*run), daemon.requests - requests_at_start, after_boot};
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::system(("rm -rf '" + home + "'").c_str());
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds duration(argc > 1 ? std::max(1, std::atoi(argv[1])) : 30);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "responsive_bench: cannot open the display\n");
        return 1;
    }
    HungDaemon daemon;
    daemon.listener = listen_on_daemon_port();
    if (daemon.listener < 0) {
        std::fprintf(stderr, "responsive_bench: port 45678 on 127.0.0.1 is taken; the benchmark needs it free\n");
        return 1;
    }
    std::thread server([&] { daemon.run(); });
    const struct {
        const char* name;
        const char* program;
    } windows[] = {{"commands on the UI thread", UI_THREAD_WINDOW}, {"command worker", TARNWICK_WINDOW}};
    std::vector<Outcome> outcomes;
    for (const auto& window : windows) {
        auto outcome = measure(daemon, display, window.program, duration);
        if (!outcome) {
            std::fprintf(stderr, "responsive_bench: %s: no window, no request at the daemon, or no ping answer\n", window.name);
            daemon.stop = true;
            server.join();
            return 1;
        }
        outcomes.push_back(std::move(*outcome));
    }
    daemon.stop = true;
    server.join();
    XCloseDisplay(display);

    std::printf("UI-thread stalls over %lld s against a daemon that never answers (_NET_WM_PING round trips)\n",
                static_cast<long long>(duration.count()));
    std::printf("%-28s %8s %10s %12s %10s %10s %9s\n", "", "pings", "longest", "after boot", "p99", "median", "requests");
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& pings = outcomes[i].pings;
        std::printf("%-28s %8zu %7.0f ms %9.0f ms %7.0f ms %7.1f ms %9d\n", windows[i].name, pings.round_trips_ms.size(),
                    pings.longest_ms(), outcomes[i].longest_after_boot_ms, pings.percentile_ms(0.99), pings.percentile_ms(0.5),
                    outcomes[i].requests);
    }
    std::printf("longest stall, worker against UI thread: %.3fx\n", outcomes[1].pings.longest_ms() / outcomes[0].pings.longest_ms());
    return 0;
}
