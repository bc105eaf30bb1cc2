#include "shell/command_worker.h"

#include <algorithm>
#include <utility>

namespace tarnwick::shell {

CommandWorker::CommandWorker(PostToUi post)
    : post_(std::move(post)), stopped_(std::make_shared<std::atomic<bool>>(false)), thread_([this] { serve(); }) {}

CommandWorker::~CommandWorker() {
    stop();
    join();
}

// Called with the lock held.
void CommandWorker::take_over_identical_read(Job& job) {
    if (job.tag.read.empty()) return;
    const auto same = std::find_if(queue_.begin(), queue_.end(), [&job](const Job& queued) {
        return queued.tag.read == job.tag.read && queued.tag.document == job.tag.document;
    });
    if (same == queue_.end()) return;
    // The earlier caller is answered first, as it would have been.
    std::vector<Deliver> taken = std::move(same->deliveries);
    taken.insert(taken.end(), std::make_move_iterator(job.deliveries.begin()), std::make_move_iterator(job.deliveries.end()));
    job.deliveries = std::move(taken);
    queue_.erase(same);
}

void CommandWorker::submit(Run run, Deliver deliver, CommandTag tag) {
    if (*stopped_) return;
    Job job{std::move(run), {}, std::move(tag)};
    job.deliveries.push_back(std::move(deliver));
    {
        std::lock_guard guard(lock_);
        take_over_identical_read(job);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void CommandWorker::drop_documents_before(std::uint64_t document) {
    std::deque<Job> dropped;
    {
        std::lock_guard guard(lock_);
        std::deque<Job> kept;
        for (Job& job : queue_) (job.tag.document < document ? dropped : kept).push_back(std::move(job));
        queue_.swap(kept);
    }
    // `dropped` ends here, on the UI thread, with the deliveries it holds.
}

void CommandWorker::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard guard(lock_);
        *stopped_ = true;
        dropped.swap(queue_);
    }
    cancel_waits_.cancel();
    wake_.notify_one();
}

void CommandWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void CommandWorker::serve() {
    platform::bind_socket_waits(&cancel_waits_);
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
        hand_back(std::move(job.deliveries), std::move(answer));
    }
}

// The deliveries go to the UI thread even when the window has closed in the
// meantime, so that they are destroyed there; they are only called if not.
void CommandWorker::hand_back(std::vector<Deliver> deliveries, CommandAnswer answer) {
    post_([stopped = stopped_, deliveries = std::move(deliveries), answer = std::move(answer)]() mutable {
        if (*stopped) return;
        // The last delivery takes the answer itself: it can be a hundred
        // megabytes, copied only for deliveries merged into it.
        for (std::size_t i = 0; i < deliveries.size(); ++i) {
            deliveries[i](i + 1 == deliveries.size() ? std::move(answer) : answer);
        }
    });
}

}  // namespace tarnwick::shell
