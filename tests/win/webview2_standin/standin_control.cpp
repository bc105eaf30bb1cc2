#include <windows.h>

#include "standin_control.h"

#include <chrono>
#include <thread>

#include "standin_browser.h"
#include "standin_ui_queue.h"

namespace standin {
namespace {

using namespace std::chrono_literals;

// 512 or more means that the buffer was too small; such a name counts as none, like an unset one.
std::wstring pipe_name() {
    wchar_t buffer[512];
    const DWORD length = ::GetEnvironmentVariableW(L"TARNWICK_STANDIN_PIPE", buffer, 512);
    return length > 0 && length < 512 ? std::wstring(buffer, length) : std::wstring();
}

HANDLE connect(const std::wstring& name) {
    // The test may not have its pipe ready yet: 100 tries, 50 ms apart, give it about five
    // seconds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        ::Sleep(50);
    }
    return INVALID_HANDLE_VALUE;
}

// A read may end in the middle of a line or hold several. After "{}\n{" the line is "{}" and "{"
// waits in `pending`, which the caller must pass in again. An unfinished line at the end of the
// pipe is dropped.
bool read_line(HANDLE pipe, std::string& pending, std::string& line) {
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
        pending.append(buffer, got);
    }
}

bool write_line(HANDLE pipe, const std::string& text) {
    const std::string line = text + "\n";
    DWORD written = 0;
    return ::WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

void serve(HANDLE pipe) {
    std::string pending, line;
    while (read_line(pipe, pending, line)) {
        const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
        // Text that is not a JSON object is answered here, without troubling the UI thread. The
        // request is captured by copy, so the queued work does not depend on this loop's variable
        // after a timeout.
        std::optional<std::string> answer =
            request.is_object() ? ask_ui([request] { return run_request(request).dump(); }, 20s) : R"({"error":"not a JSON object"})";
        if (!write_line(pipe, answer.value_or(R"({"error":"the UI thread did not answer within 20 s"})"))) break;
    }
    ::CloseHandle(pipe);
}

// A field that is absent or not a string reads as empty text.
std::wstring text_of(const nlohmann::json& request, const char* name) {
    auto found = request.find(name);
    return found != request.end() && found->is_string() ? wide(found->get<std::string>()) : std::wstring();
}

}  // namespace

void start_control_channel() {
    const std::wstring name = pipe_name();
    if (name.empty()) return;
    std::thread([name] {
        const HANDLE pipe = connect(name);
        if (pipe == INVALID_HANDLE_VALUE) {
            report({{"event", "control_pipe_unreachable"}});
            return;
        }
        serve(pipe);
    }).detach();
}

nlohmann::json run_request(const nlohmann::json& request) {
    const std::string what = request.value("do", "");
    Controller* controller = current_controller();
    // Answered even when no controller is open, so a test can poll it while waiting for one to
    // appear or close.
    if (what == "state") return controller ? controller->describe() : nlohmann::json{{"controller", nullptr}};
    if (!controller) return {{"error", "no open controller"}};
    WebView& view = *controller->view();
    if (what == "resource") return view.request_resource(text_of(request, "uri"), request.value("context", 0));
    if (what == "message") return view.post_from_page(text_of(request, "source"), text_of(request, "json"));
    if (what == "replies") return {{"replies", view.take_replies()}};
    if (what == "navigate") return view.start_navigation(text_of(request, "uri"), true);
    if (what == "reload") return {{"result", static_cast<long>(view.Reload())}};
    if (what == "new_window") return view.request_new_window(text_of(request, "uri"));
    if (what == "process_failed") return view.fail_process(request.value("kind", 0));
    if (what == "close") {
        // The view's parent may be a child window, so the message goes to its top-level window. It
        // is posted and not sent, so this request can be answered before the window handles it.
        const HWND top = ::GetAncestor(view.parent(), GA_ROOT);
        return {{"posted", ::PostMessageW(top ? top : view.parent(), WM_CLOSE, 0, 0) != FALSE}};
    }
    return {{"error", "unknown request " + what}};
}

}  // namespace standin
