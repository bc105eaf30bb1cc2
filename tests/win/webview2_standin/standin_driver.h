#pragma once
// The test's side of the stand-in runtime: the control pipe the stand-in
// connects to, the program under test started with the stand-in's settings
// in its environment, and the report the stand-in writes.

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin_test {

class ControlPipe {
public:
    ControlPipe();
    ~ControlPipe();
    ControlPipe(const ControlPipe&) = delete;
    ControlPipe& operator=(const ControlPipe&) = delete;

    const std::wstring& name() const { return name_; }
    bool wait_for_connection(std::chrono::milliseconds limit);
    // One request and its answer, or nullopt when the pipe failed or the
    // answer did not come within `limit`.
    std::optional<nlohmann::json> ask(const nlohmann::json& request, std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    bool transfer(bool writing, char* data, DWORD size, DWORD& done, std::chrono::steady_clock::time_point deadline);

    std::wstring name_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    std::string pending_;
};

// A started program with extra environment variables; standard output and
// error are collected.
class Program {
public:
    Program(const std::wstring& path, const std::map<std::wstring, std::wstring>& environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    DWORD id() const { return info_.dwProcessId; }
    // The exit code, or nullopt while it still runs after `limit`.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit);
    // What it has written so far (all of it, once it has ended).
    std::string output();

private:
    PROCESS_INFORMATION info_{};
    HANDLE read_end_ = nullptr;
    bool started_ = false;
};

// The report's lines, in order.
std::vector<nlohmann::json> read_report(const std::wstring& path);

// The visible top-level window of `process` of class `window_class`.
HWND find_window(DWORD process, const wchar_t* window_class, std::chrono::milliseconds limit);

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);

}  // namespace standin_test
