// The Win32 implementation of platform.h: identity, error texts, environment,
// paths and time. Files, processes and sockets live in the other win32_*
// files beside this one.

#include "platform/platform.h"

#include <windows.h>

#include <thread>

#include "platform/win32_text.h"

namespace tarnwick::platform {

using win32::wide_to_wtf8;
using win32::wtf8_to_wide;

// ---- identity ---------------------------------------------------------------

std::string platform_name() {
#if defined(__x86_64__) || defined(_M_X64)
    return "windows-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "windows-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "windows-x86";
#else
    return "windows-unknown";
#endif
}

char path_separator() { return '\\'; }

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

// ---- errors -----------------------------------------------------------------

// The system's message for the code (Win32 and Winsock codes share one
// table), without the line break the message table ends it with.
std::string os_error_text(int code) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length == 0 || buffer == nullptr) {
        message = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " + std::to_string(::GetLastError()) + ")";
    } else {
        std::wstring_view text(buffer, length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
            text.remove_suffix(1);
        }
        message = wide_to_wtf8(text);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    return message + " (os error " + std::to_string(code) + ")";
}

// ---- environment ------------------------------------------------------------

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring key = wtf8_to_wide(name);
    std::wstring value(256, L'\0');
    while (true) {
        // A variable that is set but empty yields 0 without an error.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD needed = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (needed == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (needed < value.size()) {
            value.resize(needed);
            return wide_to_wtf8(value);
        }
        value.resize(needed);  // too small: `needed` counts the terminating zero
    }
}

// ---- paths ------------------------------------------------------------------

std::filesystem::path path_from_text(std::string_view native_text) { return std::filesystem::path(wtf8_to_wide(native_text)); }

std::string path_to_text(const std::filesystem::path& path) { return wide_to_wtf8(path.native()); }

NativeTextForm native_text_form() { return NativeTextForm::wtf8; }

// ---- programs and openers ---------------------------------------------------

// Process creation looks a bare name up in the system folders itself (see
// win32_program_search.h), so the name is the program.
Result<std::filesystem::path> find_program(std::string_view name) { return path_from_text(name); }

Opener folder_opener() { return {"explorer.exe", {}}; }
Opener address_opener() { return {"rundll32.exe", {"url.dll,FileProtocolHandler"}}; }

// ---- time -------------------------------------------------------------------

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::uint64_t unix_time_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace tarnwick::platform
