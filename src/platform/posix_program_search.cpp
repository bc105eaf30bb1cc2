// The POSIX program search of platform.h: the absolute folders of PATH in
// order, as execvp searches them.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace tarnwick::platform {
namespace {

// A regular file (following links) that this process may execute.
bool is_executable_file(const std::filesystem::path& candidate) {
    struct stat info;
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::filesystem::path> find_program(std::string_view name) {
    const std::string search = environment_variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        // An empty or relative entry would search the working directory, or
        // a folder under it, wherever the console happens to run: skipped.
        const std::filesystem::path folder = path_from_text(search.substr(start, end - start));
        if (folder.is_absolute()) {
            const std::filesystem::path candidate = folder / std::string(name);
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return Error{os_error_text(ENOENT)};
}

}  // namespace tarnwick::platform
