// Start-up time and memory of the Tarnwick window against a bare WebKitGTK
// window loading the same page (the floor, measured in the same run).
//
//   shell_bench [ROUNDS]
//
// Each round starts each program with a fresh HOME and measures
//  - the time from launch to the first GET /health at a fake daemon on
//    127.0.0.1:45678 (served by this program), and
//  - the resident memory (VmRSS, and PSS) of the program's process tree
//    (the window and its WebKit processes) 3 s after that request.
// Prints the medians and their ratios. Needs a display (make bench-shell
// runs it under xvfb-run) and port 45678 free.

#include "daemon_port.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

using tarnwick::bench::listen_on_daemon_port;

// The fake daemon: answers every request, remembers when /health first came.
struct Daemon {
    int listener = -1;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::optional<Clock::time_point> first_health;

    void serve_one(int fd) {
        std::string request;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (request.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 2000) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        if (request.starts_with("GET /health ")) {
            std::lock_guard guard(lock);
            if (!first_health) first_health = Clock::now();
        }
        std::string body = R"({"ok":true,"version":"bench"})";
        if (request.starts_with("GET /auth-token")) body = R"({"token":"bench"})";
        if (request.starts_with("POST /rpc")) body = R"({"type":"ok","payload":{}})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(fd);
    }

    void run() {
        pollfd p{listener, POLLIN, 0};
        while (!stop) {
            if (poll(&p, 1, 50) > 0) {
                const int fd = accept(listener, nullptr, nullptr);
                if (fd >= 0) serve_one(fd);
            }
        }
    }

    std::optional<Clock::time_point> take_first_health() {
        std::lock_guard guard(lock);
        auto value = first_health;
        first_health.reset();
        return value;
    }
};

std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        std::ifstream children("/proc/" + std::to_string(tree[i]) + "/task/" + std::to_string(tree[i]) + "/children");
        for (pid_t child; children >> child;) tree.push_back(child);
    }
    return tree;
}

// kB of one field ("VmRSS:" in status, "Pss:" in smaps_rollup).
long field_kb(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

struct Sample {
    double ms_to_health = 0;
    double rss_mb = 0, pss_mb = 0;
};

std::optional<Sample> measure(Daemon& daemon, const std::vector<std::string>& command) {
    char home_template[] = "/tmp/tarnwick-bench-XXXXXX";
    const std::string home = mkdtemp(home_template);
    daemon.take_first_health();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::optional<Clock::time_point> health;
    while (!health && Clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        health = daemon.take_first_health();
    }
    std::optional<Sample> sample;
    if (health) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sample = Sample{std::chrono::duration<double, std::milli>(*health - start).count(), 0, 0};
        for (pid_t member : process_tree(pid)) {
            const std::string proc = "/proc/" + std::to_string(member);
            sample->rss_mb += field_kb(proc + "/status", "VmRSS:") / 1024.0;
            sample->pss_mb += field_kb(proc + "/smaps_rollup", "Pss:") / 1024.0;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::system(("rm -rf '" + home + "'").c_str());
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    Daemon daemon;
    daemon.listener = listen_on_daemon_port();
    if (daemon.listener < 0) {
        std::fprintf(stderr, "shell_bench: port 45678 on 127.0.0.1 is taken; the benchmark needs it free\n");
        return 1;
    }
    std::thread server([&] { daemon.run(); });
    const std::vector<std::string> tarnwick{TARNWICK_WINDOW}, bare{BARE_WINDOW, PAGE_FOLDER};
    std::vector<Sample> ours, floor;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither always runs on a warmer machine.
        auto first = measure(daemon, i % 2 ? bare : tarnwick);
        auto second = measure(daemon, i % 2 ? tarnwick : bare);
        if (!first || !second) {
            std::fprintf(stderr, "shell_bench: a window never sent GET /health\n");
            daemon.stop = true;
            server.join();
            return 1;
        }
        (i % 2 ? floor : ours).push_back(*first);
        (i % 2 ? ours : floor).push_back(*second);
    }
    daemon.stop = true;
    server.join();

    auto column = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values;
        for (const auto& s : samples) values.push_back(s.*field);
        return median(values);
    };
    std::printf("shell window benchmark, %d rounds each (medians)\n", rounds);
    std::printf("%-28s %12s %12s %8s\n", "", "tarnwick", "bare webkit", "ratio");
    const struct {
        const char* name;
        double Sample::*field;
        const char* unit;
    } rows[] = {{"launch to GET /health", &Sample::ms_to_health, "ms"},
                {"RSS of process tree", &Sample::rss_mb, "MiB"},
                {"PSS of process tree", &Sample::pss_mb, "MiB"}};
    for (const auto& row : rows) {
        const double a = column(ours, row.field), b = column(floor, row.field);
        std::printf("%-28s %9.1f %-3s %8.1f %-3s %7.2fx\n", row.name, a, row.unit, b, row.unit, a / b);
    }
    return 0;
}
