#pragma once
// An engine that shows nothing and records what the window asks of it; the
// test plays the page's side by calling the events it was given.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32::test {

struct FakeEngineLog {
    // When set, the engine takes a document-start script only when the test
    // calls the completion it keeps in `script_done`, as the real runtime
    // does later, from its message loop.
    bool hold_scripts = false;
    std::vector<std::function<void(bool)>> script_done;
    std::vector<std::string> scripts;
    std::vector<std::string> filters;
    std::vector<std::string> navigations;
    std::vector<std::string> posted;
    std::vector<RECT> bounds;
    int focus_requests = 0;
    int reloads = 0;
};

class FakeEngine final : public WebEngine {
public:
    explicit FakeEngine(std::shared_ptr<FakeEngineLog> log) : log_(std::move(log)) {}
    void add_document_start_script(std::string_view script, std::function<void(bool)> done) override {
        log_->scripts.emplace_back(script);
        if (log_->hold_scripts) {
            log_->script_done.push_back(std::move(done));
        } else {
            done(true);
        }
    }
    void add_resource_filter(std::string_view pattern) override { log_->filters.emplace_back(pattern); }
    void navigate(std::string_view address) override { log_->navigations.emplace_back(address); }
    void reload() override { ++log_->reloads; }
    void post_json(std::string_view json) override { log_->posted.emplace_back(json); }
    void set_bounds(const RECT& bounds) override { log_->bounds.push_back(bounds); }
    void focus() override { ++log_->focus_requests; }

private:
    std::shared_ptr<FakeEngineLog> log_;
};

}  // namespace tarnwick::shell::win32::test
