// OpenFolder on POSIX: the folder's descriptor, listed with readdir (which
// gives each entry's type on most file systems) and looked into with
// fstatat, so paths inside it are resolved from it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_fd.h"

namespace tarnwick::platform {
namespace {

EntryKind kind_of(unsigned char type) {
    switch (type) {
        case DT_DIR: return EntryKind::folder;
        case DT_LNK: return EntryKind::link;
        case DT_UNKNOWN: return EntryKind::unknown;
        default: return EntryKind::other;
    }
}

}  // namespace

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posix::last_error();
    return OpenFolder(folder, fd);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

OpenFolder::Listing OpenFolder::list() const {
    Listing listing;
    // readdir moves the descriptor's position, so the listing reads from a
    // descriptor of its own, opened afresh from the folder itself.
    const int own = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (dir == nullptr) {
        if (own >= 0) ::close(own);
        listing.complete = false;
        return listing;
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            listing.complete = errno == 0;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        listing.entries.push_back(FolderEntry{std::string(name), kind_of(entry->d_type)});
    }
    ::closedir(dir);
    return listing;
}

bool OpenFolder::is_folder(const std::filesystem::path::string_type& relative) const {
    struct stat info;
    return ::fstatat(fd_, relative.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileIdentity> OpenFolder::file_identity(const std::filesystem::path::string_type& relative) const {
    struct stat info;
    if (::fstatat(fd_, relative.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return posix::identity_of(info);
}

}  // namespace tarnwick::platform
