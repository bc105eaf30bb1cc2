/*
 * Moves tasks through a locked deque from the posting threads to the window's thread; a run swaps
 * the deque out first, so a task may itself post without blocking on the lock.
 */
#include "shell/win32/ui_task.h"

#include <utility>

namespace tarnwick::shell::win32 {

void UiTaskQueue::post(UiTask task) {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    if (window_) ::PostMessageW(window_, ui_task_message, 0, 0);
}

void UiTaskQueue::set_window(HWND window) {
    std::lock_guard guard(lock_);
    window_ = window;
}

void UiTaskQueue::run_queued() {
    std::deque<UiTask> ready;
    {
        std::lock_guard guard(lock_);
        ready.swap(tasks_);
    }
    for (UiTask& task : ready) task();
}

void UiTaskQueue::discard() {
    // Declared before the guard, so the tasks are destroyed after the lock is released.
    std::deque<UiTask> left;
    std::lock_guard guard(lock_);
    left.swap(tasks_);
}

}  // namespace tarnwick::shell::win32
