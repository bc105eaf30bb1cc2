#include "core/daemon_client.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/text.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "10 s", "750 ms": a limit as the error texts name it.
std::string duration_text(milliseconds duration) {
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// "8 MiB", "16 KiB", "1000 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (std::size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The wait allowed for the next send or receive: the per-call limit, cut to
// what is left of the request's deadline; nullopt once that has passed.
std::optional<milliseconds> next_wait(const Context& context, Clock::time_point deadline) {
    const auto left = std::chrono::floor<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    return std::min(context.daemon_io_timeout, left);
}

std::string deadline_text(const Context& context) {
    return "Daemon did not answer within " + duration_text(context.daemon_request_deadline);
}

// A failed send or receive reads as the deadline once that has passed: the
// system's time-out then only says that the last wait was cut short.
Error failure(const Context& context, Clock::time_point deadline, const std::string& error) {
    return Error{Clock::now() >= deadline ? deadline_text(context) : error};
}

Result<void> send_all(const Context& context, platform::TcpConnection& connection, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const auto wait = next_wait(context, deadline);
        if (!wait) return Error{deadline_text(context)};
        if (auto set = connection.set_send_timeout(*wait); !set) return Error{set.error()};
        auto sent = connection.send_some(bytes);
        if (!sent) return failure(context, deadline, sent.error());
        if (sent.value() == 0) return Error{"failed to write whole buffer"};
        bytes.remove_prefix(sent.value());
    }
    return {};
}

Result<std::string> receive_all(const Context& context, platform::TcpConnection& connection, std::size_t limit,
                                Clock::time_point deadline) {
    std::string answer;
    char buffer[65536];
    while (true) {
        const auto wait = next_wait(context, deadline);
        if (!wait) return Error{deadline_text(context)};
        if (auto set = connection.set_receive_timeout(*wait); !set) return Error{set.error()};
        auto got = connection.receive_some(buffer, sizeof buffer);
        if (!got) return failure(context, deadline, got.error());
        if (got.value() == 0) return answer;
        if (got.value() > limit - answer.size()) return Error{"Daemon response too large (over " + size_text(limit) + ")"};
        answer.append(buffer, got.value());
    }
}

// The probes' answers hold a few short members, the control endpoints' a
// short record; an RPC answer may carry every source of a place.
std::size_t answer_limit(const Context& context, std::string_view path) {
    if (path == "/health" || path == "/auth-token") return context.daemon_probe_answer_limit;
    return path == "/rpc" ? context.daemon_rpc_answer_limit : context.daemon_answer_limit;
}

// Where the body starts in a whole answer that is valid UTF-8.
Result<std::size_t> body_start(std::string_view answer) {
    if (!is_valid_utf8(answer)) return Error{"stream did not contain valid UTF-8"};
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return Error{"Daemon returned an invalid HTTP response"};
    return head_end + 4;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Result<std::string> send_and_receive(const Context& context, const std::string& request, std::size_t limit) {
    const auto deadline = Clock::now() + context.daemon_request_deadline;
    auto connection = platform::tcp_connect(context.daemon_host, context.daemon_port, context.daemon_request_deadline);
    if (!connection) return failure(context, deadline, connection.error());
    platform::TcpConnection& stream = connection.value();
    if (auto sent = send_all(context, stream, request, deadline); !sent) return Error{sent.error()};
    return receive_all(context, stream, limit, deadline);
    // The connection closes here on every path.
}

}  // namespace

std::string daemon_request_text(const Context& context, std::string_view method, std::string_view path,
                                const std::optional<std::string_view>& token, const std::optional<std::string_view>& body) {
    const std::string_view body_bytes = body.value_or(std::string_view{});
    std::string text;
    text.reserve(200 + body_bytes.size());
    text.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    text.append("Host: ").append(context.daemon_host).append(":").append(std::to_string(context.daemon_port)).append("\r\n");
    text.append("Connection: close\r\n");
    text.append("Accept: application/json\r\n");
    text.append("Content-Length: ").append(std::to_string(body_bytes.size())).append("\r\n");
    if (token) text.append("x-quorvex-token: ").append(*token).append("\r\n");
    if (!body_bytes.empty()) text.append("Content-Type: application/json\r\n");
    text.append("\r\n");
    text.append(body_bytes);
    return text;
}

Result<Json> parse_daemon_answer(std::string_view answer) {
    const auto start = body_start(answer);
    if (!start) return Error{start.error()};
    return parse_json(answer.substr(start.value()));
}

Result<std::string> take_daemon_answer_text(std::string answer) {
    const auto start = body_start(answer);
    if (!start) return Error{start.error()};
    if (auto checked = check_json(std::string_view(answer).substr(start.value())); !checked) return Error{checked.error()};
    // A checked document holds a value, so something other than space is left.
    std::size_t end = answer.size();
    while (is_json_space(answer[end - 1])) --end;
    std::size_t first = start.value();
    while (is_json_space(answer[first])) ++first;
    answer.resize(end);
    answer.erase(0, first);
    return answer;
}

Result<Json> daemon_request(const Context& context, std::string_view method, std::string_view path,
                            const std::optional<std::string_view>& token, const std::optional<std::string_view>& body) {
    auto answer = send_and_receive(context, daemon_request_text(context, method, path, token, body), answer_limit(context, path));
    if (!answer) return Error{answer.error()};
    return parse_daemon_answer(answer.value());
}

Result<std::string> daemon_request_json_text(const Context& context, std::string_view method, std::string_view path,
                                             const std::optional<std::string_view>& token, const std::optional<std::string_view>& body) {
    auto answer = send_and_receive(context, daemon_request_text(context, method, path, token, body), answer_limit(context, path));
    if (!answer) return Error{answer.error()};
    return take_daemon_answer_text(std::move(answer).value());
}

}  // namespace tarnwick
