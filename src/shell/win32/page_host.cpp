#include "shell/win32/page_host.h"

#include <cstdio>

#include "shell/identity.h"
#include "shell/invoke_protocol.h"
#include "shell/page_address.h"

namespace tarnwick::shell::win32 {
namespace {

const char* failure_name(EngineFailure failure) {
    switch (failure) {
        case EngineFailure::browser_exited: return "the browser process exited";
        case EngineFailure::renderer_exited: return "the page's renderer process exited";
        case EngineFailure::renderer_unresponsive: return "the page's renderer stopped responding";
        case EngineFailure::other: break;
    }
    return "a helper process failed";
}

}  // namespace

PageHost::PageHost(const Context& context, CommandRunner& commands, std::string start_address, std::span<const StoredFile> files,
                   std::string_view bridge_script, ShowNotice show_notice)
    : context_(context),
      commands_(commands),
      start_address_(std::move(start_address)),
      origin_(origin_of(start_address_)),
      files_(files),
      bridge_script_(bridge_script),
      show_notice_(std::move(show_notice)) {}

EngineEvents PageHost::events() {
    return {
        [this](std::string_view address) { return on_resource_requested(address); },
        [this](std::string_view source, std::string_view json) { on_message(source, json); },
        [this](std::string_view address) { return on_navigation_starting(address); },
        [this](std::string_view address) { return on_new_window_requested(address); },
        [this] { on_document_started(); },
        [this](EngineFailure failure) { on_process_failed(failure); },
    };
}

// The first document must find the bridge in place, so the page is only
// asked for once the engine has taken the script.
void PageHost::attach(WebEngine& engine) {
    engine_ = &engine;
    if (serves_stored_page()) engine.add_resource_filter(origin_ + "/*");
    engine.add_document_start_script(bridge_script_, [this, &engine](bool added) {
        if (engine_ != &engine) return;
        if (!added) std::fprintf(stderr, "tarnwick: the engine refused the bridge script; the page runs without its commands\n");
        engine.navigate(start_address_);
    });
}

bool PageHost::serves_stored_page() const { return origin_ == page_origin; }

// Only the stored page's own origin is answered from memory; a development
// server's requests go to that server.
std::optional<PageResponse> PageHost::on_resource_requested(std::string_view address) const {
    if (!serves_stored_page() || !is_on_origin(address, origin_)) return std::nullopt;
    return answer_page_request(files_, path_of(address));
}

// The bridge runs commands for the console's own top-level document only
// (WebView2 hands this event the top-level document's messages alone): a
// message from any other origin is dropped unanswered. Each document numbers
// its calls from 1, so a reply goes back only to the document that asked.
void PageHost::on_message(std::string_view source, std::string_view json) {
    if (!engine_ || !accepts_bridge_message(source, origin_, true)) return;
    const std::uint64_t asking = document_;
    submit_invoke_message(
        commands_, context_, json,
        [this, asking](std::string reply) {
            if (engine_ && asking == document_) engine_->post_json(reply);
        },
        asking);
}

// A reload or a new load: what the previous document asked for and has not
// been answered is of no use to the new one, and its queued actions must not
// run behind the operator's back.
void PageHost::on_document_started() {
    ++document_;
    commands_.drop_documents_before(document_);
}

// A renderer that failed once gets one reload; the browser process's end, or
// a second failure, leaves the page for good and the window says so.
void PageHost::on_process_failed(EngineFailure failure) {
    std::fprintf(stderr, "tarnwick: %s\n", failure_name(failure));
    std::fflush(stderr);
    if (!engine_) return;
    if (failure != EngineFailure::browser_exited && reloads_after_failure_ == 0) {
        ++reloads_after_failure_;
        engine_->reload();
        return;
    }
    if (show_notice_) show_notice_(std::string(engine_gone_notice) + " (" + failure_name(failure) + ")");
}

bool PageHost::on_navigation_starting(std::string_view address) const { return is_on_origin(address, origin_); }

// The console opens other addresses through its commands (the browser, the
// file manager), never as windows of its own.
bool PageHost::on_new_window_requested(std::string_view) const { return false; }

}  // namespace tarnwick::shell::win32
