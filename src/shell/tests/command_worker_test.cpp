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

// Commands queued behind one that waits at a gate, so the test controls
// what is queued before anything after the first one runs.
struct QueueScript {
    FakeUi ui;
    CommandWorker worker{ui.poster()};
    Gate gate;
    std::mutex lock;
    std::vector<std::string> ran;
    std::vector<std::string> delivered;

    void hold() {
        std::atomic<bool> started{false};
        worker.submit(
            [this, &started] {
                started = true;
                gate.wait();
                return answer("held");
            },
            [this](CommandAnswer a) { delivered.push_back("held:" + a.text); });
        while (!started) std::this_thread::sleep_for(1ms);
    }
    void queue(const std::string& caller, const std::string& command, CommandTag tag) {
        worker.submit(
            [this, command] {
                std::lock_guard guard(lock);
                ran.push_back(command);
                return answer(command + "#" + std::to_string(ran.size()));
            },
            [this, caller](CommandAnswer a) { delivered.push_back(caller + ":" + a.text); }, std::move(tag));
    }
    bool release_and_wait_for(std::size_t deliveries) {
        gate.open();
        return ui.pump_until([&] { return delivered.size() == deliveries; });
    }
};

TEST(CommandWorker, AQueuedReadIsMergedIntoAnIdenticalOneQueuedAfterItAndActionsKeepTheirOrder) {
    QueueScript script;
    script.hold();
    script.queue("r1", "status", {1, "app_status {}"});
    script.queue("p1", "places", {1, "list_projects {}"});
    script.queue("a1", "stop", {1, ""});
    script.queue("r2", "status", {1, "app_status {}"});
    script.queue("a2", "stop", {1, ""});
    script.queue("r3", "status", {2, "app_status {}"});
    ASSERT_TRUE(script.release_and_wait_for(7));
    // The first status read waits for the second one; the identical actions
    // both run; the read of another document is its own.
    EXPECT_EQ(script.ran, (std::vector<std::string>{"places", "stop", "status", "stop", "status"}));
    EXPECT_EQ(script.delivered, (std::vector<std::string>{"held:held", "p1:places#1", "a1:stop#2", "r1:status#3", "r2:status#3",
                                                          "a2:stop#4", "r3:status#5"}));
}

TEST(CommandWorker, ANewDocumentDropsTheQueuedCommandsOfEarlierOnes) {
    QueueScript script;
    script.hold();
    script.queue("old-stop", "stop", {1, ""});
    script.queue("old-read", "status", {1, "app_status {}"});
    script.queue("new-read", "status", {2, "app_status {}"});
    script.worker.drop_documents_before(2);
    script.queue("newer", "places", {3, "list_projects {}"});
    ASSERT_TRUE(script.release_and_wait_for(3));
    EXPECT_EQ(script.ran, (std::vector<std::string>{"status", "places"}));
    EXPECT_EQ(script.delivered, (std::vector<std::string>{"held:held", "new-read:status#1", "newer:places#2"}));
}

}  // namespace
}  // namespace tarnwick::shell
