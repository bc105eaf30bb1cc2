// The Win32 file system services of platform.h: metadata, listing, folder
// creation and whole-file read and write, all on wide paths.

#include "platform/platform.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/win32_handle.h"

namespace tarnwick::platform {
namespace {

using win32::FindHandle;
using win32::Handle;

Error last_error() { return Error{os_error_text(static_cast<int>(::GetLastError()))}; }

// Opens the file or folder itself, following links, without asking for any
// access to its content: enough to read its metadata.
Handle open_for_metadata(const std::filesystem::path& path) {
    return Handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// FILETIME counts 100 ns steps from 1601; this many lie before 1970.
constexpr std::int64_t filetime_unix_epoch = 116444736000000000;

// The identity of an open handle when it is a regular file on disk (no
// folder, pipe or device).
std::optional<FileIdentity> regular_file_identity(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    FileIdentity identity;
    identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    const std::int64_t write_time = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                                              info.ftLastWriteTime.dwLowDateTime);
    identity.write_time_ns = (write_time - filetime_unix_epoch) * 100;
    // The change time moves with every write even where the write time is
    // set back; a file system that keeps none gives 0.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0) {
        identity.change_time_ns = (basic.ChangeTime.QuadPart - filetime_unix_epoch) * 100;
    }
    identity.volume = info.dwVolumeSerialNumber;
    identity.file_index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return identity;
}

// The attributes of the path, following links; nullopt when the system gives
// none. A file that another process holds open without sharing cannot be
// opened at all, so its directory entry answers instead.
std::optional<DWORD> attributes_of(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    const Handle handle = open_for_metadata(path);
    if (handle) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
        return info.dwFileAttributes;
    }
    if (::GetLastError() != ERROR_SHARING_VIOLATION) return std::nullopt;
    WIN32_FIND_DATAW entry;
    const FindHandle search(::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    if (search.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    return entry.dwFileAttributes;
}

// A new file beside `target` with a name nobody can guess, created only
// when nothing of that name (file or link) is there yet.
Result<std::pair<Handle, std::filesystem::path>> create_temporary_beside(const std::filesystem::path& target) {
    try {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            wchar_t suffix[17];
            std::swprintf(suffix, 17, L"%08x%08x", random(), random());
            std::filesystem::path temporary = target;
            temporary += std::wstring(L".tmp-") + suffix;
            Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (file) return std::pair<Handle, std::filesystem::path>{std::move(file), temporary};
            if (::GetLastError() != ERROR_FILE_EXISTS) return last_error();
        }
    } catch (const std::exception&) {
        return Error{os_error_text(ERROR_GEN_FAILURE)};
    }
    return Error{os_error_text(ERROR_FILE_EXISTS)};
}

bool is_dot_entry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

}  // namespace

bool path_exists(const std::filesystem::path& path) { return attributes_of(path).has_value(); }

bool is_folder(const std::filesystem::path& path) {
    const auto attributes = attributes_of(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW entry;
    const std::filesystem::path pattern = folder / L"*";
    const FindHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    std::vector<std::filesystem::path> entries;
    if (search.get() == INVALID_HANDLE_VALUE) {
        // A drive root has no "." entry and may be empty; anything else is a
        // folder that cannot be listed.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND && is_folder(folder)) return entries;
        return last_error();
    }
    do {
        if (!is_dot_entry(entry.cFileName)) entries.push_back(folder / entry.cFileName);
    } while (::FindNextFileW(search.get(), &entry));
    return entries;  // the listing ends with ERROR_NO_MORE_FILES, or with an error that ends it early
}

// Creates the folder, and first its missing parents. A folder that already
// exists is fine; anything else in the way is the system's error.
Result<void> create_folders(const std::filesystem::path& folder) {
    if (folder.empty() || is_folder(folder)) return {};
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND && folder.has_relative_path() && folder.parent_path() != folder) {
        if (auto parent = create_folders(folder.parent_path()); !parent) return parent;
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
        code = ::GetLastError();
    }
    // Another process may have created it in between.
    if (is_folder(folder)) return {};
    return Error{os_error_text(static_cast<int>(code))};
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
    const Handle handle = open_for_metadata(path);
    if (!handle) return std::nullopt;
    return regular_file_identity(handle.get());
}

Result<FileIdentity> read_file_with_identity(const std::filesystem::path& path, std::string& bytes, std::size_t spare_capacity) {
    // A pipe or device name opens without waiting for a peer; what was
    // opened is checked before anything is read from it.
    const Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    const auto identity = regular_file_identity(file.get());
    if (!identity) return Error{os_error_text(ERROR_INVALID_FUNCTION)};

    // Read the size the system reports, then on to the end in case it grew.
    // Resizing from the buffer's last size clears only the bytes it grows by.
    const auto expected = static_cast<std::size_t>(identity->size);
    if (bytes.capacity() < expected + spare_capacity) bytes.reserve(expected + spare_capacity);
    bytes.resize(expected);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 16384);
        const DWORD room = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + filled, room, &got, nullptr)) return last_error();
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    if (bytes.capacity() < filled + spare_capacity) bytes.reserve(filled + spare_capacity);
    return *identity;
}

// The bytes go to a temporary file beside the target, which then replaces
// it: a failure never leaves a half-written file. A read-only target is
// refused as writing it in place would be (Wine would replace it anyway).
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (const auto attributes = attributes_of(path); attributes && (*attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Error{os_error_text(ERROR_ACCESS_DENIED)};
    }
    auto created = create_temporary_beside(path);
    if (!created) return Error{created.error()};
    auto& [file_handle, temporary] = created.value();
    {
        const Handle file = std::move(file_handle);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
            DWORD put = 0;
            if (!::WriteFile(file.get(), bytes.data() + written, chunk, &put, nullptr) || put == 0) {
                Error error = last_error();
                ::DeleteFileW(temporary.c_str());
                return error;
            }
            written += put;
        }
        if (!::FlushFileBuffers(file.get())) {
            Error error = last_error();
            ::DeleteFileW(temporary.c_str());
            return error;
        }
    }
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Error error = last_error();
        ::DeleteFileW(temporary.c_str());
        return error;
    }
    return {};
}

}  // namespace tarnwick::platform
