/*
 * Runs closures on the thread that created a message-only window. Callers append to a
 * mutex-guarded deque and post a bare wake message; the window procedure then drains the deque in
 * order on its own thread. A call that needs an answer adds a promise to the same path and waits
 * with a time limit.
 */
#include <windows.h>

#include "standin_ui_queue.h"

#include <deque>
#include <future>
#include <memory>
#include <mutex>

namespace standin {
namespace {

constexpr UINT wake_message = WM_APP + 7;

std::mutex guard;
std::deque<std::function<void()>> queue;
HWND queue_window = nullptr;

void run_queued() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(guard);
            if (queue.empty()) return;
            work = std::move(queue.front());
            queue.pop_front();
        }
        // The lock is already released here, so the work may post more; this same loop then picks
        // that up.
        work();
    }
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == wake_message) {
        run_queued();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void start_ui_queue() {
    std::lock_guard lock(guard);
    if (queue_window) return;
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = &queue_procedure;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.lpszClassName = L"TarnwickStandinQueue";
    ::RegisterClassExW(&info);
    queue_window = ::CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, info.hInstance, nullptr);
}

void post_to_ui(std::function<void()> work) {
    std::lock_guard lock(guard);
    queue.push_back(std::move(work));
    ::PostMessageW(queue_window, wake_message, 0, 0);
}

// Call it off the UI thread: there, the wait would block the very loop that runs the work.
std::optional<std::string> ask_ui(std::function<std::string()> work, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = answer->get_future();
    // The closure shares ownership of the promise, so it stays valid after a caller has timed out.
    post_to_ui([answer, work = std::move(work)] { answer->set_value(work()); });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace standin
