#pragma once
// What the Windows window decides about its page, above the engine seam:
// the stored files it answers for, the one origin it talks to, where the
// page may go, the invoke bridge's messages and replies, and what happens
// when the engine's processes fail.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "shell/command_worker.h"
#include "shell/stored_files.h"
#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32 {

class PageHost {
public:
    // Shows a notice in place of the page (the page can no longer be shown).
    using ShowNotice = std::function<void(const std::string& text)>;

    // `start_address` is the page's address: the stored page on its fixed
    // origin, or a development server. `files` and `bridge_script` must
    // outlive the host, and `context` too. The page's commands run on
    // `commands`, whose answers come back on the UI thread; it must be
    // stopped before the host goes.
    PageHost(const Context& context, CommandRunner& commands, std::string start_address, std::span<const StoredFile> files,
             std::string_view bridge_script, ShowNotice show_notice = {});

    // The engine's callbacks, bound to this host.
    EngineEvents events();

    // Sets up a new engine: bridge script, resource filter, and once the
    // script is in place, the first navigation. The engine's owner calls
    // detach() before it destroys the engine.
    void attach(WebEngine& engine);
    void detach() { engine_ = nullptr; }

    std::optional<PageResponse> on_resource_requested(std::string_view address) const;
    void on_message(std::string_view source, std::string_view json);
    bool on_navigation_starting(std::string_view address) const;
    bool on_new_window_requested(std::string_view address) const;
    void on_document_started();
    void on_process_failed(EngineFailure failure);

    // The page document now in the window, numbered from 1.
    std::uint64_t document() const { return document_; }

private:
    bool serves_stored_page() const;

    const Context& context_;
    CommandRunner& commands_;
    std::string start_address_;
    std::string origin_;
    std::span<const StoredFile> files_;
    std::string_view bridge_script_;
    ShowNotice show_notice_;
    WebEngine* engine_ = nullptr;
    std::uint64_t document_ = 1;
    int reloads_after_failure_ = 0;
};

// The notice the window shows when the engine's browser process has gone.
inline constexpr const char* engine_gone_notice =
    "The console's browser process stopped. Close Tarnwick and open it again to bring the console back.";

}  // namespace tarnwick::shell::win32
