// The Win32 process services of platform.h: detached launches and the
// captured run, both through CreateProcessW with CREATE_NO_WINDOW.

#include "platform/platform.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32_command_line.h"
#include "platform/win32_handle.h"
#include "platform/win32_program_search.h"
#include "platform/win32_text.h"

namespace tarnwick::platform {
namespace {

using win32::Handle;

Error last_error() { return Error{os_error_text(static_cast<int>(::GetLastError()))}; }

// A process attribute list that lets the child inherit exactly the given
// handles, and no other inheritable handle this process may hold at the
// moment (such as the pipes of another captured run).
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!handles_.empty() && !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                                              handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The three standard handles a child starts with.
struct ChildStdio {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

struct Started {
    Handle process;
    Handle thread;
};

// Creates the process without a console window. Only the standard handles in
// `stdio` that are set are inherited.
Result<Started> create_process(const std::filesystem::path& program, const std::vector<std::string>& arguments, const ChildStdio& stdio,
                               DWORD extra_flags) {
    std::vector<std::wstring> wide_arguments;
    for (const auto& argument : arguments) wide_arguments.push_back(win32::wtf8_to_wide(argument));
    std::wstring command_line = win32::build_command_line(program.native(), wide_arguments);

    std::vector<HANDLE> inherited;
    for (HANDLE handle : {stdio.input, stdio.output, stdio.error}) {
        if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
            inherited.push_back(handle);
        }
    }
    const InheritList inherit(inherited);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherit.get();
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | extra_flags;
    if (inherit.get() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    if (!inherited.empty()) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = stdio.input;
        startup.StartupInfo.hStdOutput = stdio.output;
        startup.StartupInfo.hStdError = stdio.error;
    }

    // A program given by name alone is looked up in the system folders; one
    // given with a folder is started from exactly that path.
    std::filesystem::path application = program;
    if (win32::is_bare_program_name(program)) {
        auto found = win32::find_system_program(program);
        if (!found) return Error{found.error()};
        application = std::move(found.value());
    }

    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags, nullptr,
                          nullptr, &startup.StartupInfo, &info)) {
        return last_error();
    }
    return Started{Handle(info.hProcess), Handle(info.hThread)};
}

// An inheritable duplicate of one of this process's standard handles, or an
// empty handle when it has none (a GUI process without a console).
Handle inheritable_std_handle(DWORD which) {
    const HANDLE own = ::GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return Handle();
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return Handle();
    }
    return Handle(copy);
}

}  // namespace

Result<void> launch_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    const Handle input = inheritable_std_handle(STD_INPUT_HANDLE);
    const Handle output = inheritable_std_handle(STD_OUTPUT_HANDLE);
    const Handle error = inheritable_std_handle(STD_ERROR_HANDLE);
    auto started = create_process(program, arguments, {input.get(), output.get(), error.get()}, 0);
    if (!started) return Error{started.error()};
    return {};  // the process and thread handles close here; the child runs on by itself
}

namespace {

// The parent's read end and the child's (inheritable) write end of a pipe.
struct Pipe {
    Handle read;
    Handle write;
};

Result<Pipe> make_pipe() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 1 << 16)) return last_error();
    Pipe pipe{Handle(read), Handle(write)};
    ::SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

Result<Handle> open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle null(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!null) return last_error();
    return null;
}

// Takes whatever the pipe holds right now without blocking; false once the
// pipe is at its end (every writer closed it).
bool drain(HANDLE pipe, std::string& into) {
    while (true) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        const std::size_t at = into.size();
        into.resize(at + available);
        DWORD got = 0;
        if (!::ReadFile(pipe, into.data() + at, available, &got, nullptr)) {
            into.resize(at);
            return false;
        }
        into.resize(at + got);
    }
}

// A job that holds the child and whatever it starts, so that a time-out ends
// them all. Without one (the system refused it) only the child is ended.
Handle make_job() { return Handle(::CreateJobObjectW(nullptr, nullptr)); }

}  // namespace

// Both outputs are drained while the child runs, so it never blocks on a full
// pipe, and the wait for its end is bounded by the time limit.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds time_limit) {
    auto null = open_null_device();
    if (!null) return Error{null.error()};
    auto out = make_pipe();
    if (!out) return Error{out.error()};
    auto err = make_pipe();
    if (!err) return Error{err.error()};

    auto started =
        create_process(program, arguments, {null.value().get(), out.value().write.get(), err.value().write.get()}, CREATE_SUSPENDED);
    if (!started) return Error{started.error()};
    const Handle& process = started.value().process;
    const Handle job = make_job();
    const bool in_job = job && ::AssignProcessToJobObject(job.get(), process.get());
    ::ResumeThread(started.value().thread.get());
    // Only the child holds the write ends now, so the pipes end when it does.
    out.value().write.reset();
    err.value().write.reset();
    null.value().reset();

    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    CapturedRun run;
    bool out_open = true;
    bool err_open = true;
    bool exited = false;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const std::size_t before = run.standard_output.size() + run.standard_error.size();
        if (out_open) out_open = drain(out.value().read.get(), run.standard_output);
        if (err_open) err_open = drain(err.value().read.get(), run.standard_error);
        const bool got_data = run.standard_output.size() + run.standard_error.size() != before;
        // Look at the pipes again at once after data, else every few milliseconds.
        const DWORD wait_ms = got_data ? 0 : static_cast<DWORD>(std::min<long long>(2, left.count()));
        exited = ::WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0;
    }
    if (!exited) {
        if (in_job) ::TerminateJobObject(job.get(), 1);
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        return Error{"Process timed out"};
    }
    // Whatever the child wrote before it ended is in the pipes now.
    if (out_open) drain(out.value().read.get(), run.standard_output);
    if (err_open) drain(err.value().read.get(), run.standard_error);
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(process.get(), &exit_code)) return last_error();
    run.exit_code = static_cast<int>(exit_code);
    return run;
}

}  // namespace tarnwick::platform
