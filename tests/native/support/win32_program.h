#pragma once
// Windows tests' view of a program they start: its standard output and error
// collected through a pipe, its exit code, and its top-level windows.

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace tarnwick::test {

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

// The visible top-level window of `process` of class `window_class`.
HWND find_window(DWORD process, const wchar_t* window_class, std::chrono::milliseconds limit);

}  // namespace tarnwick::test
