// The POSIX process services of platform.h: starting a program detached, and
// running one with its output captured under a time limit. No child is ever
// left unreaped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/posix_fd.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

using posix::Fd;
using posix::last_error;

Result<std::pair<Fd, Fd>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return last_error();
    return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

// argv for exec: the program followed by the arguments. The strings live in
// the caller's vectors, which outlive the exec.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void wait_for_exit(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

// Double fork: the middle child starts the program and exits at once, so the
// program is re-parented to init and never becomes our zombie. A close-on-exec
// pipe carries the exec's errno back, or closes empty when the exec worked.
Result<void> launch_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto pipe = make_pipe();
    if (!pipe) return Error{pipe.error()};
    auto& [read_end, write_end] = pipe.value();
    const std::string program_text = program.native();
    std::vector<char*> argv = make_argv(program_text, arguments);

    const pid_t middle = ::fork();
    if (middle < 0) return last_error();
    if (middle == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int code = errno;
            (void)!::write(write_end.get(), &code, sizeof code);
            ::_exit(1);
        }
        if (grandchild == 0) {
            ::execve(program_text.c_str(), argv.data(), environ);
            int code = errno;
            (void)!::write(write_end.get(), &code, sizeof code);
            ::_exit(127);
        }
        ::_exit(0);
    }
    write_end.reset();
    wait_for_exit(middle);

    int code = 0;
    ssize_t got;
    do {
        got = ::read(read_end.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof code)) return Error{os_error_text(code)};
    return {};
}

namespace {

// Reads what is available on a non-blocking pipe; false once it is at its end.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of file, or an error that ends the stream
    }
}

// A descriptor that becomes readable when the child exits (Linux pidfd), or
// -1 where the system has none; then exit is noticed by polling waitpid.
Fd open_exit_watch(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return Fd();
#endif
}

struct SpawnedChild {
    pid_t pid = -1;
    Fd out;
    Fd err;
};

Result<SpawnedChild> spawn_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto out_pipe = make_pipe();
    if (!out_pipe) return Error{out_pipe.error()};
    auto err_pipe = make_pipe();
    if (!err_pipe) return Error{err_pipe.error()};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.value().second.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.value().second.get(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out can end whatever it started too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    const std::string program_text = program.native();
    std::vector<char*> argv = make_argv(program_text, arguments);
    pid_t pid = -1;
    const int code = ::posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (code != 0) return Error{os_error_text(code)};

    SpawnedChild child;
    child.pid = pid;
    child.out = std::move(out_pipe.value().first);
    child.err = std::move(err_pipe.value().first);
    ::fcntl(child.out.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(child.err.get(), F_SETFL, O_NONBLOCK);
    return child;
}

int exit_code_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds time_limit) {
    auto spawned = spawn_captured(program, arguments);
    if (!spawned) return Error{spawned.error()};
    SpawnedChild& child = spawned.value();
    const Fd exit_watch = open_exit_watch(child.pid);
    const auto deadline = std::chrono::steady_clock::now() + time_limit;

    CapturedRun run;
    bool out_open = true;
    bool err_open = true;
    int wait_status = 0;
    bool exited = false;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[3];
        nfds_t count = 0;
        if (out_open) fds[count++] = {child.out.get(), POLLIN, 0};
        if (err_open) fds[count++] = {child.err.get(), POLLIN, 0};
        if (exit_watch.get() >= 0) fds[count++] = {exit_watch.get(), POLLIN, 0};
        // Without an exit watch, look at the child every few milliseconds.
        const int wait_ms = exit_watch.get() >= 0 ? static_cast<int>(left.count()) : std::min<int>(5, static_cast<int>(left.count()));
        if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) break;
        if (out_open) out_open = drain(child.out.get(), run.standard_output);
        if (err_open) err_open = drain(child.err.get(), run.standard_error);
        const pid_t reaped = ::waitpid(child.pid, &wait_status, WNOHANG);
        if (reaped == child.pid) exited = true;
    }
    if (!exited) {
        ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
        wait_for_exit(child.pid);
        return Error{"Process timed out"};
    }
    // Whatever the child wrote before it ended is in the pipes now.
    if (out_open) drain(child.out.get(), run.standard_output);
    if (err_open) drain(child.err.get(), run.standard_error);
    run.exit_code = exit_code_of(wait_status);
    return run;
}

}  // namespace tarnwick::platform
