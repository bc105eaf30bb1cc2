#pragma once
// The seam between the window and the browser engine that shows the page.
// WebView2 is one implementation (webview2_engine.cpp); the tests use a fake.
// Everything the window decides (which requests it answers, which messages
// and navigations it accepts) is made above this seam, in page_host.cpp.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/page_response.h"

namespace tarnwick::shell::win32 {

// A failed engine process: the browser's (the engine is gone and shows
// nothing more) or the page's renderer (a reload brings the page back).
enum class EngineFailure { browser_exited, renderer_exited, renderer_unresponsive, other };

// What the engine asks of the window. Texts are UTF-8. Every callback runs on
// the UI thread.
struct EngineEvents {
    // A request to an address under the resource filter: the answer, or
    // nullopt to let the engine fetch it itself.
    std::function<std::optional<PageResponse>(std::string_view address)> resource_requested;
    // A message the document at `source` posted, as JSON text.
    std::function<void(std::string_view source, std::string_view json)> message_received;
    // Whether the top-level document may go to `address`.
    std::function<bool(std::string_view address)> navigation_starting;
    // Whether the page may open a window for `address`.
    std::function<bool(std::string_view address)> new_window_requested;
    // A new document is replacing the page (a load, a reload); it runs the
    // document-start script before anything of its own.
    std::function<void()> document_started;
    // A process of the engine has failed.
    std::function<void(EngineFailure failure)> process_failed;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // Runs `script` in every document before its own scripts, from the
    // first document that starts after `done(true)` has been called (on the
    // UI thread, later or before this returns); `done(false)` when the
    // engine refused it.
    virtual void add_document_start_script(std::string_view script, std::function<void(bool added)> done) = 0;
    // Hands requests to addresses matching `pattern` ("https://host/*") to
    // EngineEvents::resource_requested.
    virtual void add_resource_filter(std::string_view pattern) = 0;
    virtual void navigate(std::string_view address) = 0;
    virtual void reload() = 0;
    // Delivers `json` to the page's chrome.webview "message" listeners.
    virtual void post_json(std::string_view json) = 0;
    // Places the page in the window's client area and shows it.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void focus() = 0;
};

// The engine, or why it could not be created (naming what was missing).
using EngineOutcome = std::variant<std::unique_ptr<WebEngine>, std::string>;

// Creates an engine inside `parent`. Creation may finish later: `done` is
// called once, on the UI thread, from within the message loop or before the
// factory returns.
using EngineFactory = std::function<void(HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done)>;

}  // namespace tarnwick::shell::win32
