#pragma once
// The thread the page's commands run on, shared by both windows.
//
// A command can wait for seconds: on a daemon that accepts and never answers
// (4 s per read), on the daemon's `status` run, on the fixed pauses after
// start, stop and restart. Run on the window's UI thread, that wait froze the
// window: no painting, no input, and Windows offers to end a window that has
// not answered for 5 s. So the UI thread only decodes a call and delivers its
// answer; the command itself runs here, on one worker thread, one at a time
// in arrival order. Commands are pure functions of the immutable context and
// their arguments, so the worker shares nothing else with the UI thread.

#include "core/commands.h"
#include "platform/socket_cancel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::shell {

using UiTask = std::function<void()>;

// Hands `task` to the window's UI thread to run there later (GTK: an idle
// source on the main context; Win32: the window's task queue). Called on the
// worker thread; must not run the task on the calling thread.
using PostToUi = std::function<void(UiTask task)>;

// What the worker knows of a command besides running it.
struct CommandTag {
    // The page document that asked (numbered by the window, from 1); 0 when
    // the window does not number its documents.
    std::uint64_t document = 0;
    // For a command that only reads (a status, a list, a daemon read): the
    // command and its arguments. Empty for an action.
    std::string read;
};

// Where the page's commands go: the worker below in the windows; tests and
// the responsiveness benchmark's baseline put others in its place.
class CommandRunner {
public:
    // Runs on the worker thread: the command itself.
    using Run = std::function<CommandAnswer()>;
    // Runs on the UI thread with the command's answer. It is called at most
    // once, and destroyed on the UI thread (or at process exit, when its
    // posted task never runs), never on the worker.
    using Deliver = std::function<void(CommandAnswer)>;

    virtual ~CommandRunner() = default;

    // UI thread. Queues the command behind those already waiting. A read
    // still queued with the same `tag.read` and document is dropped: its
    // delivery waits for this one's answer instead, so piled-up reads do not
    // hold back the actions behind them. Actions keep their order. After
    // stop() the call is dropped: `deliver` is never called.
    virtual void submit(Run run, Deliver deliver, CommandTag tag = {}) = 0;

    // UI thread, when a new document has replaced the page: the queued
    // commands of earlier documents are dropped unrun and their deliveries
    // destroyed uncalled.
    virtual void drop_documents_before(std::uint64_t document) = 0;

    // UI thread, when the window closes. Returns at once: the queued
    // commands are dropped unrun, later submits are ignored, and the answer
    // of the command that is running now is never delivered.
    virtual void stop() = 0;
};

class CommandWorker final : public CommandRunner {
public:
    explicit CommandWorker(PostToUi post);
    // stop(), then join().
    ~CommandWorker() override;
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    void submit(Run run, Deliver deliver, CommandTag tag = {}) override;
    void drop_documents_before(std::uint64_t document) override;
    // Also cancels the running command's wait on the daemon, so that it ends
    // at once instead of at its own time limits.
    void stop() override;

    // Waits until the running command, if any, has ended. Call after stop().
    void join();

private:
    struct Job {
        Run run;
        std::vector<Deliver> deliveries;
        CommandTag tag;
    };

    void serve();
    void hand_back(std::vector<Deliver> deliveries, CommandAnswer answer);
    void take_over_identical_read(Job& job);

    PostToUi post_;
    // Ends the running command's wait on the daemon when the window closes.
    platform::SocketWaitCanceller cancel_waits_;
    // Read by posted answers, which may run after the worker is gone.
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::thread thread_;
};

}  // namespace tarnwick::shell
