#pragma once
// What the native tests need from the machine beyond platform.h: temporary
// folders, environment changes, a fake daemon server on loopback and a fake
// daemon executable. posix_support.cpp implements it; a win32 one can follow.
// Paths are native text, as in the core (see platform.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "support/script_list_answer.h"

namespace tarnwick::test {

// ---- files ------------------------------------------------------------------

// A fresh empty folder, removed with everything in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Joins with this system's separator.
std::string join(std::string_view base, std::string_view component);

// Writes a file, creating its folder first; fails the calling test on error.
void write_text(const std::string& path, std::string_view bytes);
void make_folder(const std::string& path);

// A name that is not valid Unicode on this system, as native text: a byte
// that is not UTF-8 on POSIX, an unpaired surrogate (WTF-8) on Windows.
std::string invalid_unicode_name();

// Whether the file system here can hold invalid_unicode_name(): false under
// Wine, which keeps names as UTF-8 on the host and refuses unpaired surrogates.
bool file_names_may_be_invalid_unicode();

// Makes `link` a symbolic link to `target` (which need not exist). False where
// the system does not allow it.
bool make_symlink(const std::string& target, const std::string& link);

// ---- environment ------------------------------------------------------------

// Sets (or, with nullopt, removes) a variable of this process and restores
// the old state when destroyed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// An environment lookup over a fixed table.
std::function<std::optional<std::string>(std::string_view)> env_table(std::map<std::string, std::string> variables);

// ---- fake daemon server ------------------------------------------------------

// What the fake daemon does with one connection after reading the request.
struct Reply {
    std::string bytes;                     // sent as they are
    bool go_silent = false;                // after the bytes, keep the connection open without a word
    std::chrono::milliseconds trickle{0};  // when set, one byte at a time, this far apart

    // "HTTP/1.1 <status>" with a length header, then the body.
    static Reply json(std::string_view body, int status = 200);
    static Reply raw(std::string bytes);
    static Reply silent_after(std::string bytes);
    static Reply trickled(std::string bytes, std::chrono::milliseconds every);
};

// A real HTTP server on 127.0.0.1 serving one connection at a time on its own
// thread. It reads each request (head and Content-Length body), records its
// exact bytes, and answers by the first route whose "METHOD /path" matches
// the request line; unmatched requests get a 404 with a JSON body.
class FakeDaemon {
public:
    // port 0: an ephemeral one. Check listening() when asking for a fixed one.
    explicit FakeDaemon(std::uint16_t port = 0);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    bool listening() const;
    std::uint16_t port() const;

    void route(std::string method_and_path, Reply reply);
    // Every request received so far, in order, as bytes.
    std::vector<std::string> requests() const;
    std::size_t connections() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Holds a loopback port bound but not listening, so connections to it are
// refused. listening()==false when the port is taken by someone else.
class PortHold {
public:
    explicit PortHold(std::uint16_t port);
    ~PortHold();
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    bool held() const { return handle_ >= 0; }

private:
    long long handle_ = -1;
};

// A loopback port on which nothing listens right now.
std::uint16_t unused_port();

// Whether the system tells who owns a listening socket. Wine's TCP tables
// name no owning process (Windows' and Linux's do), so there the console
// cannot tell that a listener is this user's and keeps the API key back.
bool listener_owners_known();

// A loopback listener that never accepts, its queue filled by connections
// of its own: a further connect to it is never answered. stalled()==false
// when the system would not set that up.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    bool stalled() const { return stalled_; }
    std::uint16_t port() const { return port_; }

private:
    std::vector<long long> handles_;
    std::uint16_t port_ = 0;
    bool stalled_ = false;
};

// ---- fake daemon executable -----------------------------------------------------

struct FakeExe {
    std::string standard_output;  // printed for every verb
    int exit_code = 0;
    bool hang = false;        // runs far past any time limit
    std::string record_file;  // when set, each run appends "<verb>\n" here
};

// Writes an executable at `path` that behaves as described.
void write_fake_exe(const std::string& path, const FakeExe& behaviour);

// Waits (up to `limit`) until the file exists and holds at least `lines`
// lines; yields its content.
std::string wait_for_lines(const std::string& path, std::size_t lines, std::chrono::milliseconds limit);

// True when this process has no child that ended without being reaped
// (always true where the system has no such thing).
bool no_unreaped_children();

// ---- contexts -----------------------------------------------------------------

// A context for tests: LOCALAPPDATA and APPDATA under `root` (local and
// roaming), the daemon at 127.0.0.1:`port`, short I/O limits, and waits
// recorded instead of slept.
struct TestContext {
    Context context;
    std::string local;    // LOCALAPPDATA
    std::string roaming;  // APPDATA
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits;
};
TestContext make_test_context(const std::string& root, std::uint16_t port);

}  // namespace tarnwick::test
