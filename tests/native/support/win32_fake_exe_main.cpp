// The fake daemon executable of the Windows tests. A copy does what the
// behaviour appended to it says (win32_fake_exe.h): it may record its first
// argument, report how it was started, flood standard error, print its
// output, hang, and exit with a code.
//
// The report is one JSON line per run: the arguments as Windows parses the
// command line, whether the process has a console and a console window
// (CREATE_NO_WINDOW gives a console without a window), and the file type of
// its standard input (2, a character device, for the null device).

#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "support/win32_fake_exe.h"

namespace {

using tarnwick::test::win32::Behaviour;

std::filesystem::path own_path() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return buffer;
}

bool load_behaviour(Behaviour& behaviour) {
    auto image = tarnwick::platform::read_file(own_path());
    if (!image) return false;
    const std::string_view bytes = image.value();
    const auto at = bytes.rfind(tarnwick::test::win32::behaviour_marker);
    if (at == std::string_view::npos) return false;
    return tarnwick::test::win32::decode_behaviour(bytes.substr(at + tarnwick::test::win32::behaviour_marker.size()), behaviour);
}

void append_to(const std::string& native_path, std::string_view text) {
    const std::filesystem::path path = tarnwick::platform::path_from_text(native_path);
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::vector<std::string> arguments() {
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> parsed;
    for (int i = 1; i < count; ++i) parsed.push_back(tarnwick::platform::path_to_text(list[i]));
    ::LocalFree(list);
    return parsed;
}

std::string report_line() {
    nlohmann::json report;
    report["args"] = arguments();
    report["console"] = ::GetConsoleCP() != 0;
    report["consoleWindow"] = ::GetConsoleWindow() != nullptr;
    report["stdinType"] = ::GetFileType(::GetStdHandle(STD_INPUT_HANDLE));
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void write_all(DWORD which, std::string_view bytes) {
    const HANDLE handle = ::GetStdHandle(which);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

}  // namespace

int main() {
    Behaviour behaviour;
    if (!load_behaviour(behaviour)) return 99;
    if (!behaviour.record_file.empty()) {
        const auto args = arguments();
        append_to(behaviour.record_file, (args.empty() ? std::string() : args.front()) + "\n");
    }
    if (!behaviour.report_file.empty()) append_to(behaviour.report_file, report_line());
    if (behaviour.hang) ::Sleep(60000);
    write_all(STD_ERROR_HANDLE, std::string(behaviour.stderr_bytes, 'e'));
    write_all(STD_OUTPUT_HANDLE, behaviour.standard_output);
    return behaviour.exit_code;
}
