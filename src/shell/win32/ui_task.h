#pragma once
// Hands tasks from the command worker to the Windows UI thread. The tasks
// wait in a queue that only the UI thread empties; a message posted to the
// main window only wakes it, and carries nothing. A posted message also
// reaches the window while a modal loop (moving, sizing) runs, and a stray
// one from another program finds at most an empty queue.

#include <windows.h>

#include <deque>
#include <mutex>

#include "shell/command_worker.h"

namespace tarnwick::shell::win32 {

inline constexpr UINT ui_task_message = WM_APP + 1;

class UiTaskQueue {
public:
    // Safe from any thread. The task waits for the UI thread; without a
    // window it stays queued until discard().
    void post(UiTask task);

    // UI thread: the window woken by each post; nullptr once it is gone.
    void set_window(HWND window);

    // UI thread: runs the tasks queued now, in order.
    void run_queued();

    // UI thread, after the message loop: frees the tasks left, unrun.
    void discard();

private:
    std::mutex lock_;
    std::deque<UiTask> tasks_;
    HWND window_ = nullptr;
};

}  // namespace tarnwick::shell::win32
