#include "support/win32_program.h"

#include <thread>

namespace tarnwick::test {

using namespace std::chrono_literals;

Program::Program(const std::wstring& path, const std::map<std::wstring, std::wstring>& environment) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end_, &write_end, &inherit, 1 << 16)) return;
    ::SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    // The child inherits this process's environment with the extra variables.
    std::map<std::wstring, std::optional<std::wstring>> saved;
    for (const auto& [name, value] : environment) {
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(name.c_str(), old, 32768);
        saved[name] = length ? std::optional<std::wstring>(std::wstring(old, length)) : std::nullopt;
        ::SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    std::wstring command_line = L"\"" + path + L"\"";
    started_ = ::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
    for (const auto& [name, value] : saved) ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    ::CloseHandle(write_end);
}

Program::~Program() {
    if (started_) {
        if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info_.hProcess, 1);
        ::CloseHandle(info_.hProcess);
        ::CloseHandle(info_.hThread);
    }
    if (read_end_) ::CloseHandle(read_end_);
}

std::optional<DWORD> Program::exit_code(std::chrono::milliseconds limit) {
    if (!started_ || ::WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

// Only what is already in the pipe: programs the window started (the file
// manager) inherit its end and may keep it open long after it has gone.
std::string Program::output() {
    std::string text;
    char buffer[4096];
    DWORD available = 0, got = 0;
    while (::PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ::ReadFile(read_end_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

HWND find_window(DWORD process, const wchar_t* window_class, std::chrono::milliseconds limit) {
    struct Search {
        DWORD process;
        const wchar_t* window_class;
        HWND found;
    } search{process, window_class, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!search.found && std::chrono::steady_clock::now() < deadline) {
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                ::GetClassNameW(window, name, 64);
                if (owner != s->process || !::IsWindowVisible(window) || std::wstring(name) != s->window_class) return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.found) std::this_thread::sleep_for(50ms);
    }
    return search.found;
}

}  // namespace tarnwick::test
