// The POSIX file system services of platform.h: metadata, listing, folder
// creation and whole-file read and write.

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_fd.h"

namespace tarnwick::platform {
namespace {

using posix::Fd;
using posix::identity_of;
using posix::last_error;

// Symbolic links the system follows before it gives up with ELOOP.
constexpr int max_link_hops = 40;

// The file a path names once links at its last component are followed, so a
// replacement lands where writing through the path would have written. A
// path that does not exist (yet) names itself.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return Error{os_error_text(error.value())};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return Error{os_error_text(ELOOP)};
}

// The permission bits the replacement takes over, or none for a new file.
// A file that could not be written in place is refused as that write would
// be; a file without any write permission is refused even where the system
// would let this process write it (root), as Windows does for read-only
// files.
Result<std::optional<mode_t>> replaceable_mode(const std::filesystem::path& target) {
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<mode_t>{};
        return last_error();
    }
    if (S_ISDIR(info.st_mode)) return Error{os_error_text(EISDIR)};
    if (::access(target.c_str(), W_OK) != 0) return last_error();
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Error{os_error_text(EACCES)};
    return std::optional<mode_t>(info.st_mode & 07777);
}

// A new file beside `target` with a name nobody can guess, created
// exclusively: it never opens a file or link that is already there.
Result<std::pair<Fd, std::filesystem::path>> create_temporary_beside(const std::filesystem::path& target) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return last_error();
        char suffix[2 * sizeof random + 1];
        for (std::size_t i = 0; i < sizeof random; ++i) std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
        const std::filesystem::path temporary = target.parent_path() / ("." + target.filename().native() + ".tmp-" + suffix);
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0) return std::pair<Fd, std::filesystem::path>{std::move(fd), temporary};
        if (errno != EEXIST) return last_error();
    }
    return Error{os_error_text(EEXIST)};
}

Result<void> write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return last_error();
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0) return last_error();
    return {};
}

}  // namespace

FileIdentity posix::identity_of(const struct stat& info) {
    FileIdentity identity;
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.write_time_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    identity.change_time_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.file_index = static_cast<std::uint64_t>(info.st_ino);
    return identity;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return last_error();
    std::vector<std::filesystem::path> entries;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;  // end, or an error: what was listed stays
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        entries.push_back(folder / std::string(name));
    }
    ::closedir(dir);
    return entries;
}

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Error{os_error_text(error.value())};
    if (!is_folder(folder)) return Error{os_error_text(ENOTDIR)};
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t spare_capacity) {
    std::string bytes;
    if (auto read = read_file_into(path, bytes, spare_capacity); !read) return Error{read.error()};
    return bytes;
}

Result<void> read_file_into(const std::filesystem::path& path, std::string& bytes, std::size_t spare_capacity) {
    auto read = read_file_with_identity(path, bytes, spare_capacity);
    if (!read) return Error{read.error()};
    return {};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return identity_of(info);
}

Result<FileIdentity> read_file_with_identity(const std::filesystem::path& path, std::string& bytes, std::size_t spare_capacity) {
    // Opening without blocking: a FIFO with no writer would otherwise hold
    // the open for ever. What was opened is checked, not the name.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return last_error();
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return Error{os_error_text(EISDIR)};
    if (!S_ISREG(info.st_mode)) return Error{os_error_text(EINVAL)};
    if (::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0) return last_error();

    // Read the size the system reports, then on to the end in chunks in case
    // the file grew or reports no size at all (/proc). Resizing from the
    // buffer's last size clears only the bytes it grows by.
    const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    if (bytes.capacity() < expected + spare_capacity) bytes.reserve(expected + spare_capacity);
    bytes.resize(expected);
    std::size_t filled = 0;
    char chunk[16384];
    while (true) {
        char* target = filled < bytes.size() ? bytes.data() + filled : chunk;
        const std::size_t room = filled < bytes.size() ? bytes.size() - filled : sizeof chunk;
        const ssize_t got = ::read(fd.get(), target, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) break;
        if (target == chunk) {
            bytes.reserve(bytes.size() + static_cast<std::size_t>(got) + spare_capacity);
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    if (bytes.capacity() < filled + spare_capacity) bytes.reserve(filled + spare_capacity);
    return identity_of(info);
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    auto target = follow_links(path);
    if (!target) return Error{target.error()};
    auto mode = replaceable_mode(target.value());
    if (!mode) return Error{mode.error()};
    auto created = create_temporary_beside(target.value());
    if (!created) return Error{created.error()};
    auto& [fd, temporary] = created.value();

    Result<void> outcome = write_all(fd.get(), bytes);
    if (outcome && mode.value() && ::fchmod(fd.get(), *mode.value()) != 0) outcome = last_error();
    fd.reset();
    if (outcome && ::rename(temporary.c_str(), target.value().c_str()) != 0) outcome = last_error();
    if (!outcome) ::unlink(temporary.c_str());
    return outcome;
}

}  // namespace tarnwick::platform
