#pragma once
// The one interface to the operating system. Everything in src/core reaches
// the machine through these functions; posix.cpp implements them for Linux
// and win32.cpp for Windows, chosen at build time.
//
// Paths. File operations take std::filesystem::path, the native path type
// (bytes on POSIX, UTF-16 on Windows, unpaired surrogates included). The
// core computes paths as "native text" (std::string) so that its path rules
// stay pure functions:
//   - on POSIX, native text is the path's bytes exactly as the system has them
//     (not necessarily valid UTF-8);
//   - on Windows, native text is WTF-8: UTF-8 extended to encode unpaired
//     surrogates, so every UTF-16 path round-trips losslessly.
// path_from_text and path_to_text convert between the two without loss.
// Environment values come back as native text too.
//
// Errors. Every fallible call yields a Result with an error text. System
// errors read as the system's message, then " (os error ", the code in
// decimal, and ")" (errno on POSIX, GetLastError/WSAGetLastError on Windows).
//
// Nothing here throws.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tarnwick::platform {

// ---- identity -------------------------------------------------------------

// The build's operating system and processor architecture joined by "-":
// "linux-x86_64", "windows-x86_64", "linux-aarch64", ...
std::string platform_name();

// The path separator that joins components on this system: '/' or '\\'.
char path_separator();

// The current process id.
std::uint64_t process_id();

// ---- errors ---------------------------------------------------------------

// "message (os error N)" for a system error code (errno / GetLastError /
// WSAGetLastError, which share one message table on Windows).
std::string os_error_text(int code);

// ---- environment ----------------------------------------------------------

// The value of an environment variable as native text; nullopt when unset,
// an empty string when set but empty.
std::optional<std::string> environment_variable(std::string_view name);

// ---- paths ----------------------------------------------------------------

std::filesystem::path path_from_text(std::string_view native_text);
std::string path_to_text(const std::filesystem::path& path);

// What native text holds on this system: bytes as the system has them
// (POSIX), or WTF-8 (Windows), where an unpaired surrogate is one three-byte
// sequence. Display text turns each bad byte, or each such surrogate, into
// one U+FFFD.
enum class NativeTextForm { bytes, wtf8 };
NativeTextForm native_text_form();

// ---- file system ----------------------------------------------------------

// True when the system returns metadata for the path, following links (a
// folder counts). A path that cannot be examined counts as absent.
bool path_exists(const std::filesystem::path& path);

// True when the path is a folder, following links.
bool is_folder(const std::filesystem::path& path);

// The full paths of a folder's entries (without "." and ".."), in the order
// the system lists them. Entries that report an error while listing are
// skipped; failing to open the folder itself is an error.
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// Creates the folder and every missing parent; an existing folder is fine.
Result<void> create_folders(const std::filesystem::path& folder);

// Reads a whole file. The returned string's capacity exceeds its size by at
// least `spare_capacity` bytes, so a parser that needs padding after the
// data can use it in place.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t spare_capacity = 0);

// The same into `bytes`, reusing its memory: a reader of many files keeps
// one buffer instead of allocating (and clearing) a new one per file. On
// failure `bytes` holds nothing useful.
Result<void> read_file_into(const std::filesystem::path& path, std::string& bytes, std::size_t spare_capacity = 0);

// Writes a whole file: the bytes go to a new temporary file beside it (an
// unpredictable name, created exclusively), which then replaces the target,
// so a failure never leaves a half-written file. A target that is a
// symbolic link is written through the link. A read-only target is refused
// with the system's error and kept, as writing it in place would be.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Reading stops at anything but a regular file: read_file and read_file_into
// open without blocking and refuse a FIFO, a device or a folder (a FIFO
// with no writer would otherwise block the open for ever).

// What tells one version of a regular file from another without reading
// it: a rewrite changes the size, a write time or (a replacement by rename)
// the file id. Times are nanoseconds since the Unix epoch at the system's
// full resolution; a file system with coarse times gives coarse values.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t write_time_ns = 0;
    std::int64_t change_time_ns = 0;  // inode change time (POSIX) or ChangeTime (NTFS); 0 where none
    std::uint64_t volume = 0;         // device, or volume serial number
    std::uint64_t file_index = 0;     // inode, or file index

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file a path names, following links; nullopt
// when there is none or it is no regular file.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// What a listing says of an entry without asking the system again. A link
// (a symbolic link, or on Windows any reparse point), and an entry whose
// file system gives no kind, need a look of their own.
enum class EntryKind { folder, other, link, unknown };

struct FolderEntry {
    std::filesystem::path::string_type name;
    EntryKind kind = EntryKind::unknown;
};

// A folder held open: its entries with their kinds, and the metadata of
// paths inside it looked up from it (on POSIX relative to the open folder,
// so the folder's own path is not resolved again for each). Relative paths
// use the native separator.
class OpenFolder {
public:
    static Result<OpenFolder> open(const std::filesystem::path& folder);

    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    // The entries (without "." and ".."), in the order the system lists
    // them. `complete` is false when the listing ended early on an error:
    // then the entries are only those listed before it.
    struct Listing {
        std::vector<FolderEntry> entries;
        bool complete = true;
    };
    Listing list() const;

    // As is_folder and file_identity for `relative` inside this folder.
    bool is_folder(const std::filesystem::path::string_type& relative) const;
    std::optional<FileIdentity> file_identity(const std::filesystem::path::string_type& relative) const;

    const std::filesystem::path& path() const { return path_; }

private:
    OpenFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_ = -1;  // POSIX: the open folder; unused on Windows
};

// read_file_into that also gives the identity of the file it read, taken
// from the opened file, so it belongs to exactly the bytes read.
Result<FileIdentity> read_file_with_identity(const std::filesystem::path& path, std::string& bytes, std::size_t spare_capacity = 0);

// ---- processes ------------------------------------------------------------

// Starts `program` with `arguments` (native text each) without a console
// window and without waiting for it. The working directory, the environment
// and the standard handles are inherited. The child lives on independently
// and never becomes a zombie of this process. Fails with the system's error
// text when the program cannot be started (not found, not executable, a
// folder, ...).
Result<void> launch_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

struct CapturedRun {
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

// Runs `program` with `arguments` without a console window, standard input
// from the null device, standard output and standard error captured, and
// waits for it to end. When it runs longer than `time_limit` it is killed
// and the result is the error "Process timed out". Failure to start is the
// system's error text.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds time_limit);

// A program named without a folder, as this system's program search finds
// it: on POSIX the first executable file of that name along PATH (a file
// that is not executable is passed over, and so are empty and relative
// entries, which would search the working directory); on Windows the name itself, which
// process creation looks up in the system folders. Fails with the system's
// "not found" error text.
Result<std::filesystem::path> find_program(std::string_view name);

// How this system shows a folder in its file manager or an address in the
// default browser: a program to find by name and the arguments that go
// before the target.
struct Opener {
    std::string program;
    std::vector<std::string> leading_arguments;
};
Opener folder_opener();
Opener address_opener();

// ---- loopback TCP ---------------------------------------------------------

// One client TCP connection; closed when destroyed. Move-only.
class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(std::intptr_t handle) : handle_(handle) {}
    TcpConnection(TcpConnection&& other) noexcept : handle_(std::exchange(other.handle_, invalid_handle)) {}
    TcpConnection& operator=(TcpConnection&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, invalid_handle);
        }
        return *this;
    }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection() { close(); }

    // Time-outs for each single receive and each single send.
    Result<void> set_receive_timeout(std::chrono::milliseconds timeout);
    Result<void> set_send_timeout(std::chrono::milliseconds timeout);

    // Sends some of the bytes and yields how many were taken (possibly 0).
    // A send interrupted by a signal is repeated here. A send time-out is
    // an error.
    Result<std::size_t> send_some(std::string_view bytes);

    // Receives up to `capacity` bytes into `buffer`; 0 means the peer closed
    // its side. Interruptions are repeated here; a receive time-out is an
    // error.
    Result<std::size_t> receive_some(char* buffer, std::size_t capacity);

    void close();
    bool is_open() const { return handle_ != invalid_handle; }

    static constexpr std::intptr_t invalid_handle = -1;

private:
    std::intptr_t handle_ = invalid_handle;
};

// Opens a TCP connection to an IPv4 address given as dotted text (the
// daemon's is "127.0.0.1"). The connect waits at most `time_limit`, then
// fails with the system's time-out text; the connection is blocking after.
Result<TcpConnection> tcp_connect(const std::string& ipv4_address, std::uint16_t port, std::chrono::milliseconds time_limit);

// ---- who listens on a loopback port ----------------------------------------

// Checks that the socket listening for connections to 127.0.0.1:`port` (one
// bound there or to the wildcard address) belongs to the user this process
// runs as: on Linux the socket's owner, on Windows the user of the process
// that owns it. Fails with a text naming the reason: nothing listens there,
// the listener runs as another user, or the system would not tell.
Result<void> check_loopback_listener_is_ours(std::uint16_t port);

// ---- time -----------------------------------------------------------------

void sleep_for(std::chrono::milliseconds duration);

// Whole milliseconds since the Unix epoch by the system clock; 0 when the
// clock reads earlier than the epoch.
std::uint64_t unix_time_ms();

}  // namespace tarnwick::platform
