// The command worker with a stand-in UI thread: the test's own thread, which
// runs the posted tasks when it pumps them.

#include "shell/command_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;

// Long enough never to pass on a slow machine unless something is stuck.
constexpr auto patience = 30s;

// Tasks posted to "the UI thread", run when the test pumps them.
class FakeUi {
public:
    PostToUi poster() {
        return [this](UiTask task) {
            {
                std::lock_guard guard(lock_);
                tasks_.push_back(std::move(task));
            }
            posted_.notify_one();
        };
    }

    // Runs posted tasks until `done` holds; false if it did not in time.
    template <class Done>
    bool pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            std::unique_lock guard(lock_);
            if (!posted_.wait_until(guard, deadline, [this] { return !tasks_.empty(); })) return false;
            UiTask task = std::move(tasks_.front());
            tasks_.pop_front();
            guard.unlock();
            task();
        }
        return true;
    }

    // Runs (and destroys) whatever has been posted so far.
    void pump_all() {
        for (;;) {
            std::unique_lock guard(lock_);
            if (tasks_.empty()) return;
            UiTask task = std::move(tasks_.front());
            tasks_.pop_front();
            guard.unlock();
            task();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<UiTask> tasks_;
};

// A door a running command waits at until the test opens it (or, so that a
// broken worker fails the test instead of hanging it, until `patience`).
class Gate {
public:
    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, patience, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Where something a delivery holds (in the windows, a reference to the
// page's pending reply) is let go: the thread that drops its last copy.
using ReleasedOn = std::shared_ptr<std::atomic<std::thread::id>>;

std::shared_ptr<int> release_token(const ReleasedOn& released_on) {
    return std::shared_ptr<int>(new int(0), [released_on](int* p) {
        *released_on = std::this_thread::get_id();
        delete p;
    });
}

CommandAnswer answer(std::string text) { return CommandAnswer{true, std::move(text)}; }

TEST(CommandWorker, RunsOffTheCallingThreadOneAtATimeInOrderAndDeliversOnIt) {
    FakeUi ui;
    CommandWorker worker(ui.poster());
    const auto ui_thread = std::this_thread::get_id();
    std::mutex lock;
    std::vector<int> started;
    std::vector<std::string> delivered;
    std::atomic<int> running{0}, most_at_once{0};
    std::atomic<bool> ran_on_ui_thread{false}, delivered_off_ui_thread{false};

    constexpr int count = 8;
    for (int i = 0; i < count; ++i) {
        worker.submit(
            [&, i] {
                const int now = ++running;
                if (now > most_at_once) most_at_once = now;
                if (std::this_thread::get_id() == ui_thread) ran_on_ui_thread = true;
                {
                    std::lock_guard guard(lock);
                    started.push_back(i);
                }
                // Later commands are shorter, so an overlap would finish them first.
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - i)));
                --running;
                return answer("answer " + std::to_string(i));
            },
            [&](CommandAnswer a) {
                if (std::this_thread::get_id() != ui_thread) delivered_off_ui_thread = true;
                delivered.push_back(a.text);
            });
    }
    ASSERT_TRUE(ui.pump_until([&] { return delivered.size() == count; }));
    worker.stop();
    worker.join();
    ui.pump_all();

    std::vector<int> expected_order;
    std::vector<std::string> expected_answers;
    for (int i = 0; i < count; ++i) {
        expected_order.push_back(i);
        expected_answers.push_back("answer " + std::to_string(i));
    }
    EXPECT_EQ(started, expected_order);
    EXPECT_EQ(delivered, expected_answers);
    EXPECT_EQ(most_at_once, 1);
    EXPECT_FALSE(ran_on_ui_thread);
    EXPECT_FALSE(delivered_off_ui_thread);
}

TEST(CommandWorker, SubmitReturnsWhileTheCommandIsStillWaiting) {
    FakeUi ui;
    CommandWorker worker(ui.poster());
    Gate gate;
    std::atomic<bool> finished{false};
    std::optional<std::string> delivered;
    worker.submit(
        [&] {
            gate.wait();
            finished = true;
            return answer("late");
        },
        [&](CommandAnswer a) { delivered = std::move(a.text); });
    // Had submit run the command itself, it would only have returned once
    // the gate gave up, with the command finished.
    EXPECT_FALSE(finished);
    gate.open();
    ASSERT_TRUE(ui.pump_until([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, "late");
}

TEST(CommandWorker, StopWhileACommandRunsDropsTheQueueAndTheAnswerAndReturnsAtOnce) {
    FakeUi ui;
    CommandWorker worker(ui.poster());
    const auto ui_thread = std::this_thread::get_id();
    Gate gate;
    std::atomic<bool> first_started{false}, first_finished{false}, later_ran{false};
    int deliveries = 0;
    const auto running_released = std::make_shared<std::atomic<std::thread::id>>();
    const auto queued_released = std::make_shared<std::atomic<std::thread::id>>();

    worker.submit(
        [&] {
            first_started = true;
            gate.wait();
            first_finished = true;
            return answer("first");
        },
        [&, token = release_token(running_released)](CommandAnswer) { ++deliveries; });
    auto queued_token = release_token(queued_released);
    for (int i = 0; i < 3; ++i) {
        worker.submit(
            [&] {
                later_ran = true;
                return answer("later");
            },
            [&, token = queued_token](CommandAnswer) { ++deliveries; });
    }
    queued_token.reset();
    while (!first_started) std::this_thread::sleep_for(1ms);

    worker.stop();
    EXPECT_FALSE(first_finished) << "stop waited for the running command";
    EXPECT_EQ(*queued_released, ui_thread) << "stop did not drop the queued deliveries";
    worker.submit(
        [&] {
            later_ran = true;
            return answer("after stop");
        },
        [&](CommandAnswer) { ++deliveries; });

    gate.open();
    worker.join();
    EXPECT_TRUE(first_finished);
    EXPECT_EQ(*running_released, std::thread::id()) << "the running command's delivery was let go on the worker";
    ui.pump_all();
    EXPECT_EQ(*running_released, ui_thread);
    EXPECT_FALSE(later_ran);
    EXPECT_EQ(deliveries, 0);
}

TEST(CommandWorker, UiThreadModeRunsAndDeliversInsideSubmit) {
    FakeUi ui;
    CommandWorker worker(ui.poster(), CommandThread::ui_thread);
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on, delivered_on;
    std::string text;
    worker.submit(
        [&] {
            ran_on = std::this_thread::get_id();
            return CommandAnswer{false, "refused"};
        },
        [&](CommandAnswer a) {
            delivered_on = std::this_thread::get_id();
            text = a.text;
        });
    EXPECT_EQ(ran_on, caller);
    EXPECT_EQ(delivered_on, caller);
    EXPECT_EQ(text, "refused");
}

}  // namespace
}  // namespace tarnwick::shell
