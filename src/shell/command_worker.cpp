#include "shell/command_worker.h"

#include <utility>

namespace tarnwick::shell {

CommandWorker::CommandWorker(PostToUi post, CommandThread where)
    : post_(std::move(post)), where_(where), stopped_(std::make_shared<std::atomic<bool>>(false)) {
    if (where_ == CommandThread::worker) thread_ = std::thread([this] { serve(); });
}

CommandWorker::~CommandWorker() {
    stop();
    join();
}

void CommandWorker::submit(Run run, Deliver deliver) {
    if (*stopped_) return;
    if (where_ == CommandThread::ui_thread) {
        deliver(run());
        return;
    }
    {
        std::lock_guard guard(lock_);
        queue_.push_back(Job{std::move(run), std::move(deliver)});
    }
    wake_.notify_one();
}

void CommandWorker::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard guard(lock_);
        *stopped_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_one();
    // `dropped` ends here, on the UI thread, with the deliveries it holds.
}

void CommandWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void CommandWorker::serve() {
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return *stopped_ || !queue_.empty(); });
            if (*stopped_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        CommandAnswer answer = job.run();
        job.run = nullptr;
        hand_back(std::move(job.deliver), std::move(answer));
    }
}

// The delivery goes to the UI thread even when the window has closed in the
// meantime, so that it is destroyed there; it is only called if not.
void CommandWorker::hand_back(Deliver deliver, CommandAnswer answer) {
    post_([stopped = stopped_, deliver = std::move(deliver), answer = std::move(answer)]() mutable {
        if (!*stopped) deliver(std::move(answer));
    });
}

}  // namespace tarnwick::shell
