// The POSIX implementation of platform.h (Linux): identity, error texts,
// environment, paths, openers and time. Files, processes and sockets live in
// the other posix_* files beside this one.

#include "platform/platform.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace tarnwick::platform {
namespace {

std::string_view arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

std::string_view os_name() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__FreeBSD__)
    return "freebsd";
#else
    return "unix";
#endif
}

}  // namespace

// ---- identity ---------------------------------------------------------------

std::string platform_name() { return std::string(os_name()) + "-" + std::string(arch_name()); }

char path_separator() { return '/'; }

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

// ---- errors -----------------------------------------------------------------

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the message, possibly not in `buffer`.
    const char* message = ::strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

// ---- environment ------------------------------------------------------------

std::optional<std::string> environment_variable(std::string_view name) {
    const std::string key(name);
    const char* value = ::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// ---- paths ------------------------------------------------------------------

std::filesystem::path path_from_text(std::string_view native_text) { return std::filesystem::path(std::string(native_text)); }

std::string path_to_text(const std::filesystem::path& path) { return path.native(); }

NativeTextForm native_text_form() { return NativeTextForm::bytes; }

// ---- openers ----------------------------------------------------------------

// The desktop's own choice of file manager and browser.
Opener folder_opener() { return {"xdg-open", {}}; }
Opener address_opener() { return {"xdg-open", {}}; }

// ---- time -------------------------------------------------------------------

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::uint64_t unix_time_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace tarnwick::platform
