// OpenFolder on Windows: the folder's path, listed with FindFirstFileExW
// (whose attributes give each entry's kind) and looked into by full paths.

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_handle.h"

namespace tarnwick::platform {
namespace {

EntryKind kind_of(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
    return EntryKind::other;
}

bool is_dot_entry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

}  // namespace

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& folder) {
    if (!platform::is_folder(folder)) return Error{os_error_text(ERROR_DIRECTORY)};
    return OpenFolder(folder, -1);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept = default;
OpenFolder::~OpenFolder() = default;

OpenFolder::Listing OpenFolder::list() const {
    Listing listing;
    WIN32_FIND_DATAW entry;
    const std::filesystem::path pattern = path_ / L"*";
    const win32::FindHandle search(
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        // A drive root has no "." entry and may be empty.
        listing.complete = ::GetLastError() == ERROR_FILE_NOT_FOUND && platform::is_folder(path_);
        return listing;
    }
    do {
        if (!is_dot_entry(entry.cFileName)) listing.entries.push_back(FolderEntry{entry.cFileName, kind_of(entry.dwFileAttributes)});
    } while (::FindNextFileW(search.get(), &entry));
    listing.complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    return listing;
}

bool OpenFolder::is_folder(const std::filesystem::path::string_type& relative) const { return platform::is_folder(path_ / relative); }

std::optional<FileIdentity> OpenFolder::file_identity(const std::filesystem::path::string_type& relative) const {
    return platform::file_identity(path_ / relative);
}

}  // namespace tarnwick::platform
