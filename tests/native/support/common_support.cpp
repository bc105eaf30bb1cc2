// The parts of the test support that need nothing beyond platform.h.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/layout.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick::test {

std::string join(std::string_view base, std::string_view component) { return join_path(base, component, platform::path_separator()); }

void make_folder(const std::string& path) {
    auto made = platform::create_folders(platform::path_from_text(path));
    ASSERT_TRUE(made.ok()) << made.error();
}

void write_text(const std::string& path, std::string_view bytes) {
    const auto target = platform::path_from_text(path);
    auto made = platform::create_folders(target.parent_path());
    ASSERT_TRUE(made.ok()) << made.error();
    auto written = platform::write_file(target, bytes);
    ASSERT_TRUE(written.ok()) << written.error();
}

std::function<std::optional<std::string>(std::string_view)> env_table(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

Reply Reply::json(std::string_view body, int status) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) +
                        " Fake\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n";
    bytes += body;
    return Reply{std::move(bytes), false};
}

Reply Reply::raw(std::string bytes) { return Reply{std::move(bytes), false}; }

Reply Reply::silent_after(std::string bytes) { return Reply{std::move(bytes), true}; }

Reply Reply::trickled(std::string bytes, std::chrono::milliseconds every) { return Reply{std::move(bytes), false, every}; }

std::string wait_for_lines(const std::string& path, std::size_t lines, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string content;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto read = platform::read_file(platform::path_from_text(path))) {
            content = read.value();
            if (static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) >= lines) break;
        }
        platform::sleep_for(std::chrono::milliseconds(10));
    }
    return content;
}

TestContext make_test_context(const std::string& root, std::uint16_t port) {
    TestContext test;
    test.local = join(root, "local");
    test.roaming = join(root, "roaming");
    test.waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
    test.context.env = env_table({{"LOCALAPPDATA", test.local}, {"APPDATA", test.roaming}});
    test.context.daemon_host = "127.0.0.1";
    test.context.daemon_port = port;
    test.context.daemon_io_timeout = std::chrono::milliseconds(300);
    test.context.status_time_limit = std::chrono::milliseconds(2000);
    test.context.sleep = [waits = test.waits](std::chrono::milliseconds duration) { waits->push_back(duration); };
    return test;
}

}  // namespace tarnwick::test
