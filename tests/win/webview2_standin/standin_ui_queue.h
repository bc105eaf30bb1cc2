#pragma once
// Work for the UI thread, the one that called the entry point: the runtime
// completes its asynchronous calls there, from within the window's message
// loop, as the real one does. A posted message only wakes the queue; the
// work itself never travels in a message.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace standin {

// Called on the UI thread before anything is posted.
void start_ui_queue();

// Runs `work` on the UI thread later. Safe from any thread.
void post_to_ui(std::function<void()> work);

// Runs `work` on the UI thread and waits for its answer, or nullopt when the
// UI thread did not get to it within `limit` (it is then dropped).
std::optional<std::string> ask_ui(std::function<std::string()> work, std::chrono::milliseconds limit);

}  // namespace standin
