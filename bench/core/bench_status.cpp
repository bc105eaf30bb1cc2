// build_status against a fake daemon and a fake `status` executable, against
// its floor measured in the same run: spawning the same executable once and
// making two raw loopback exchanges with the same daemon.

#include <cstdio>
#include <string>

#include "bench_util.h"
#include "core/daemon_client.h"
#include "core/layout.h"
#include "core/status.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace tarnwick;

namespace {

// One exchange with nothing but the platform's socket calls: connect, send
// the request, read until the daemon closes.
std::size_t raw_exchange(const Context& context, const std::string& request) {
    auto connection = platform::tcp_connect(context.daemon_host, context.daemon_port, context.daemon_request_deadline);
    auto& stream = connection.value();
    std::string_view rest = request;
    while (!rest.empty()) rest.remove_prefix(stream.send_some(rest).value());
    std::size_t received = 0;
    char buffer[65536];
    while (std::size_t got = stream.receive_some(buffer, sizeof buffer).value()) received += got;
    return received;
}

}  // namespace

int main() {
    test::TempDir root;
    test::FakeDaemon daemon;
    daemon.route("GET /health", test::Reply::json(R"({"version":"1.4.2","releaseTag":"v1.4.2","uptime":3600,"update":{"state":"idle"}})"));
    daemon.route("GET /auth-token", test::Reply::json(R"({"token":"0123456789abcdef"})"));
    test::TestContext test = test::make_test_context(root.path(), daemon.port());
    test.context.daemon_io_timeout = std::chrono::milliseconds(4000);
    const Context& context = test.context;
    const std::string exe = daemon_exe_path(context);
    test::write_fake_exe(exe, {R"({"autostartEnabled":true,"quorvexInstalled":true})"
                               "\n",
                               0});

    const std::string health = daemon_request_text(context, "GET", "/health", std::nullopt, std::nullopt);
    const std::string token = daemon_request_text(context, "GET", "/auth-token", std::nullopt, std::nullopt);
    std::size_t sink = 0;
    const auto floor = [&] {
        sink += platform::run_captured(platform::path_from_text(exe), {"status"}, std::chrono::seconds(5)).value().standard_output.size();
        sink += raw_exchange(context, health);
        sink += raw_exchange(context, token);
    };
    const auto status = [&] { sink += build_status(context, std::nullopt).size(); };
    const auto spawn_only = [&] {
        sink += platform::run_captured(platform::path_from_text(exe), {"status"}, std::chrono::seconds(5)).value().standard_output.size();
    };
    const auto exchanges_only = [&] {
        sink += raw_exchange(context, health);
        sink += raw_exchange(context, token);
    };

    constexpr int runs = 100;
    const auto medians = bench::interleaved_medians(runs, {floor, status, spawn_only, exchanges_only});
    std::printf("step (median of %d)                          ms\n", runs);
    std::printf("floor: spawn status + two raw exchanges  %8s\n", bench::fixed(medians[0] * 1e3, 3).c_str());
    std::printf("  of which the spawn alone               %8s\n", bench::fixed(medians[2] * 1e3, 3).c_str());
    std::printf("  of which the two exchanges alone       %8s\n", bench::fixed(medians[3] * 1e3, 3).c_str());
    std::printf("build_status                             %8s\n", bench::fixed(medians[1] * 1e3, 3).c_str());
    std::printf("build_status / floor: %sx (goal: at most 1.2x)\n", bench::fixed(medians[1] / medians[0], 3).c_str());
    return sink == 0 ? 1 : 0;
}
