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

#include "support/win32_program.h"

namespace standin_test {

using tarnwick::test::find_window;
using tarnwick::test::Program;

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

// The report's lines, in order.
std::vector<nlohmann::json> read_report(const std::wstring& path);

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text);

}  // namespace standin_test
