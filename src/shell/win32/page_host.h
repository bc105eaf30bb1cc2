#pragma once
// What the Windows window decides about its page, above the engine seam:
// the stored files it answers for, the one origin it talks to, where the
// page may go, and the invoke bridge's messages and replies.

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
    // `start_address` is the page's address: the stored page on its fixed
    // origin, or a development server. `files` and `bridge_script` must
    // outlive the host, and `context` too. The page's commands run on
    // `worker`, whose answers come back on the UI thread; it must be stopped
    // before the host goes.
    PageHost(const Context& context, CommandWorker& worker, std::string start_address, std::span<const StoredFile> files,
             std::string_view bridge_script);

    // The engine's callbacks, bound to this host.
    EngineEvents events();

    // Sets up a new engine: bridge script, resource filter, first navigation.
    // The engine must outlive the host's use of it (until detach).
    void attach(WebEngine& engine);
    void detach() { engine_ = nullptr; }

    std::optional<PageResponse> on_resource_requested(std::string_view address) const;
    void on_message(std::string_view source, std::string_view json);
    bool on_navigation_starting(std::string_view address) const;
    bool on_new_window_requested(std::string_view address) const;

private:
    bool serves_stored_page() const;

    const Context& context_;
    CommandWorker& worker_;
    std::string start_address_;
    std::string origin_;
    std::span<const StoredFile> files_;
    std::string_view bridge_script_;
    WebEngine* engine_ = nullptr;
};

}  // namespace tarnwick::shell::win32
