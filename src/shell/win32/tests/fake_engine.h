#pragma once
// An engine that shows nothing and records what the window asks of it; the
// test plays the page's side by calling the events it was given.

#include <memory>
#include <string>
#include <vector>

#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32::test {

struct FakeEngineLog {
    std::vector<std::string> scripts;
    std::vector<std::string> filters;
    std::vector<std::string> navigations;
    std::vector<std::string> posted;
    std::vector<RECT> bounds;
    int focus_requests = 0;
};

class FakeEngine final : public WebEngine {
public:
    explicit FakeEngine(std::shared_ptr<FakeEngineLog> log) : log_(std::move(log)) {}
    void add_document_start_script(std::string_view script) override { log_->scripts.emplace_back(script); }
    void add_resource_filter(std::string_view pattern) override { log_->filters.emplace_back(pattern); }
    void navigate(std::string_view address) override { log_->navigations.emplace_back(address); }
    void post_json(std::string_view json) override { log_->posted.emplace_back(json); }
    void set_bounds(const RECT& bounds) override { log_->bounds.push_back(bounds); }
    void focus() override { ++log_->focus_requests; }

private:
    std::shared_ptr<FakeEngineLog> log_;
};

}  // namespace tarnwick::shell::win32::test
