#include "standin_driver.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace standin_test {
namespace {

using namespace std::chrono_literals;

// Clamped at zero because transfer casts the result to DWORD: -1 ms would become 0xFFFFFFFF, which
// is INFINITE, and a missed deadline would wait for ever.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : 0ms;
}

}  // namespace

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

ControlPipe::ControlPipe() {
    static std::atomic<unsigned> counter{0};
    name_ = L"\\\\.\\pipe\\tarnwick-standin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    pipe_ = ::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 20, 1 << 20, 0, nullptr);
    // Manual-reset, so a wait leaves it signalled; each operation resets it before it starts.
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ControlPipe::~ControlPipe() {
    if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
    if (event_) ::CloseHandle(event_);
}

bool ControlPipe::wait_for_connection(std::chrono::milliseconds limit) {
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    ::ResetEvent(event_);
    if (::ConnectNamedPipe(pipe_, &overlapped)) return true;
    const DWORD error = ::GetLastError();
    // The client got in between CreateNamedPipeW and this call. Nothing is pending then, so
    // waiting on the event would only run out the limit.
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    if (::WaitForSingleObject(event_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) return true;
    ::CancelIo(pipe_);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe_, &overlapped, &ignored, TRUE);
    return false;
}

bool ControlPipe::transfer(bool writing, char* data, DWORD size, DWORD& done, std::chrono::steady_clock::time_point deadline) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    ::ResetEvent(event_);
    const BOOL immediate =
        writing ? ::WriteFile(pipe_, data, size, nullptr, &overlapped) : ::ReadFile(pipe_, data, size, nullptr, &overlapped);
    if (!immediate && ::GetLastError() != ERROR_IO_PENDING) return false;
    // On a timeout the cancelled operation is waited for, because until it ends the system may
    // still write to the OVERLAPPED and the buffer, which live on the stack.
    if (::WaitForSingleObject(event_, static_cast<DWORD>(left_until(deadline).count())) != WAIT_OBJECT_0) {
        ::CancelIo(pipe_);
        ::GetOverlappedResult(pipe_, &overlapped, &done, TRUE);
        return false;
    }
    // Moving zero bytes counts as failure, so the loops in ask either make progress or stop.
    return ::GetOverlappedResult(pipe_, &overlapped, &done, FALSE) && done > 0;
}

std::optional<nlohmann::json> ControlPipe::ask(const nlohmann::json& request, std::chrono::milliseconds limit) {
    // One deadline covers the whole exchange: if writing takes 2 s of a 30 s limit, 28 s are left
    // for the answer.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line = request.dump() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        DWORD done = 0;
        if (!transfer(true, line.data() + sent, static_cast<DWORD>(line.size() - sent), done, deadline)) return std::nullopt;
        sent += done;
    }
    for (;;) {
        const std::size_t end = pending_.find('\n');
        // A read may end anywhere in a line or run past it. With {"ok":1}, a newline and {"a"
        // pending, the first 8 characters are parsed, 9 are erased and {"a" waits for more.
        if (end != std::string::npos) {
            nlohmann::json answer = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
            pending_.erase(0, end + 1);
            if (answer.is_discarded()) return std::nullopt;
            return answer;
        }
        char buffer[1 << 16];
        DWORD got = 0;
        if (!transfer(false, buffer, sizeof buffer, got, deadline)) return std::nullopt;
        pending_.append(buffer, got);
    }
}

std::vector<nlohmann::json> read_report(const std::wstring& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        // A line that does not parse keeps its place in the order, with its raw text. A missing
        // file gives an empty list.
        lines.push_back(value.is_discarded() ? nlohmann::json{{"event", "unreadable"}, {"line", line}} : value);
    }
    return lines;
}

}  // namespace standin_test
