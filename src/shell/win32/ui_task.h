#pragma once
// Hands tasks from the command worker to the Windows UI thread: a message
// posted to the main window, whose procedure runs the task. A posted message
// also reaches the window while a modal loop (moving, sizing) runs.

#include <windows.h>

#include "shell/command_worker.h"

namespace tarnwick::shell::win32 {

inline constexpr UINT ui_task_message = WM_APP + 1;

// Safe from any thread. When the window is gone the task is destroyed
// unrun, on the calling thread.
void post_ui_task(HWND window, UiTask task);

// Runs and frees the task carried by a ui_task_message.
void run_ui_task(LPARAM carried);

// Frees, unrun, the tasks still queued for this thread's windows (after the
// message loop has ended).
void discard_ui_tasks();

}  // namespace tarnwick::shell::win32
