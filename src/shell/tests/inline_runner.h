#pragma once
// A command runner for tests and benchmarks: each command runs inside
// submit, on the calling thread, and its answer is delivered at once.

#include <cstdint>
#include <vector>

#include "shell/command_worker.h"

namespace tarnwick::shell::test {

class InlineRunner final : public CommandRunner {
public:
    void submit(Run run, Deliver deliver, CommandTag tag = {}) override {
        if (stopped_) return;
        tags.push_back(tag);
        deliver(run());
    }
    void drop_documents_before(std::uint64_t document) override { dropped_before.push_back(document); }
    void stop() override { stopped_ = true; }

    // What the runner was told, for the tests to read.
    std::vector<CommandTag> tags;
    std::vector<std::uint64_t> dropped_before;

private:
    bool stopped_ = false;
};

}  // namespace tarnwick::shell::test
