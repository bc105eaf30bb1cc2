#include "shell/win32/page_host.h"

#include "shell/identity.h"
#include "shell/invoke_protocol.h"
#include "shell/page_address.h"

namespace tarnwick::shell::win32 {

PageHost::PageHost(const Context& context, CommandWorker& worker, std::string start_address, std::span<const StoredFile> files,
                   std::string_view bridge_script)
    : context_(context),
      worker_(worker),
      start_address_(std::move(start_address)),
      origin_(origin_of(start_address_)),
      files_(files),
      bridge_script_(bridge_script) {}

EngineEvents PageHost::events() {
    return {
        [this](std::string_view address) { return on_resource_requested(address); },
        [this](std::string_view source, std::string_view json) { on_message(source, json); },
        [this](std::string_view address) { return on_navigation_starting(address); },
        [this](std::string_view address) { return on_new_window_requested(address); },
    };
}

void PageHost::attach(WebEngine& engine) {
    engine_ = &engine;
    engine.add_document_start_script(bridge_script_);
    if (serves_stored_page()) engine.add_resource_filter(origin_ + "/*");
    engine.navigate(start_address_);
}

bool PageHost::serves_stored_page() const { return origin_ == page_origin; }

// Only the stored page's own origin is answered from memory; a development
// server's requests go to that server.
std::optional<PageResponse> PageHost::on_resource_requested(std::string_view address) const {
    if (!serves_stored_page() || !is_on_origin(address, origin_)) return std::nullopt;
    return answer_page_request(files_, path_of(address));
}

// The bridge runs commands for the console's own document only: a message
// from any other origin (a page the window was somehow led to) is dropped
// unanswered. The reply goes to the engine attached when it is ready.
void PageHost::on_message(std::string_view source, std::string_view json) {
    if (!engine_ || !is_on_origin(source, origin_)) return;
    submit_invoke_message(worker_, context_, json, [this](std::string reply) {
        if (engine_) engine_->post_json(reply);
    });
}

bool PageHost::on_navigation_starting(std::string_view address) const { return is_on_origin(address, origin_); }

// The console opens other addresses through its commands (the browser, the
// file manager), never as windows of its own.
bool PageHost::on_new_window_requested(std::string_view) const { return false; }

}  // namespace tarnwick::shell::win32
