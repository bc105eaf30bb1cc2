#pragma once
// The thread the page's commands run on, shared by both windows.
//
// A command can wait for seconds: on a daemon that accepts and never answers
// (4 s per read), on the daemon's `status` run, on the fixed pauses after
// start, stop and restart. Run on the window's UI thread, that wait froze the
// window: no painting, no input, and Windows offers to end a window that has
// not answered for 5 s. So the UI thread only decodes a call and delivers its
// answer; the command itself runs here, on one worker thread, one at a time
// in arrival order, exactly the order the UI thread used to run them in.
// Commands are pure functions of the immutable context and their arguments,
// so the worker shares nothing else with the UI thread.

#include "core/commands.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnwick::shell {

using UiTask = std::function<void()>;

// Hands `task` to the window's UI thread to run there later (GTK: an idle
// source on the main context; Win32: a message posted to the window). Called
// on the worker thread; must not run the task on the calling thread.
using PostToUi = std::function<void(UiTask task)>;

// Where commands run. `ui_thread` runs each one inside `submit`, blocking the
// window as before; only the responsiveness benchmark asks for it, as its
// baseline.
enum class CommandThread { worker, ui_thread };

class CommandWorker {
public:
    // Runs on the worker thread: the command itself.
    using Run = std::function<CommandAnswer()>;
    // Runs on the UI thread with the command's answer. It is called at most
    // once, and destroyed on the UI thread (or at process exit, when its
    // posted task never runs), never on the worker.
    using Deliver = std::function<void(CommandAnswer)>;

    explicit CommandWorker(PostToUi post, CommandThread where = CommandThread::worker);
    // stop(), then join().
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // UI thread. Queues the command behind those already waiting. After
    // stop() the call is dropped: `deliver` is never called.
    void submit(Run run, Deliver deliver);

    // UI thread, when the window closes. Returns at once: the queued
    // commands are dropped unrun, later submits are ignored, and the answer
    // of the command that is running now is never delivered.
    void stop();

    // Waits until the running command, if any, has ended (bounded by that
    // command's own time limits). Call after stop().
    void join();

private:
    struct Job {
        Run run;
        Deliver deliver;
    };

    void serve();
    void hand_back(Deliver deliver, CommandAnswer answer);

    PostToUi post_;
    CommandThread where_;
    // Read by posted answers, which may run after the worker is gone.
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::thread thread_;
};

}  // namespace tarnwick::shell
