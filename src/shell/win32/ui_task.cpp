#include "shell/win32/ui_task.h"

#include <memory>

namespace tarnwick::shell::win32 {

void post_ui_task(HWND window, UiTask task) {
    auto carried = std::make_unique<UiTask>(std::move(task));
    if (::PostMessageW(window, ui_task_message, 0, reinterpret_cast<LPARAM>(carried.get()))) carried.release();
}

void run_ui_task(LPARAM carried) {
    const std::unique_ptr<UiTask> task(reinterpret_cast<UiTask*>(carried));
    (*task)();
}

void discard_ui_tasks() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, ui_task_message, ui_task_message, PM_REMOVE)) {
        delete reinterpret_cast<UiTask*>(message.lParam);
    }
}

}  // namespace tarnwick::shell::win32
