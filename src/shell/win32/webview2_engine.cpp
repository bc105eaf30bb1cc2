/*
 * Presents a controller and its view as a WebEngine, turning each call into one WebView2 call with
 * text widened from WTF-8. Page operations go to the view; bounds, focus and shutdown go to the
 * controller. Adding a start script is the one operation that reports back to its caller.
 */
#include "shell/win32/webview2_engine.h"

#include <cstdio>

#include "platform/win32_text.h"
#include "shell/win32/webview2_handlers.h"

namespace tarnwick::shell::win32 {
namespace {

using platform::win32::wtf8_to_wide;

class WebView2Engine final : public WebEngine {
public:
    WebView2Engine(ComRef<ICoreWebView2Controller> controller, ComRef<ICoreWebView2> view)
        : controller_(std::move(controller)), view_(std::move(view)) {}
    // Close shuts the page view down even if other references to the controller remain. The two
    // members are released after it, the view first.
    ~WebView2Engine() override { controller_->Close(); }

    // The runtime answers once the script is in place for the next document.
    void add_document_start_script(std::string_view script, std::function<void(bool)> done) override {
        // Shared because two places can report: the handler, and the check after the call.
        // Whichever comes first empties it, so done runs at most once.
        auto pending = std::make_shared<std::function<void(bool)>>(std::move(done));
        const HRESULT asked = with_handler<ScriptAdded>(
            [&](auto* handler) { return view_->AddScriptToExecuteOnDocumentCreated(wtf8_to_wide(script).c_str(), handler); },
            [pending](HRESULT result, LPCWSTR) {
                if (*pending) std::exchange(*pending, nullptr)(SUCCEEDED(result));
                return S_OK;
            });
        if (FAILED(asked) && *pending) std::exchange(*pending, nullptr)(false);
    }
    void add_resource_filter(std::string_view pattern) override {
        // The context covers all resource types, so the pattern alone decides which requests raise
        // the event.
        view_->AddWebResourceRequestedFilter(wtf8_to_wide(pattern).c_str(), web_resource_context_all);
    }
    void navigate(std::string_view address) override { view_->Navigate(wtf8_to_wide(address).c_str()); }
    void reload() override { view_->Reload(); }
    void post_json(std::string_view json) override { view_->PostWebMessageAsJson(wtf8_to_wide(json).c_str()); }
    void set_bounds(const RECT& bounds) override { controller_->put_Bounds(bounds); }
    void focus() override { controller_->MoveFocus(move_focus_reason_programmatic); }

private:
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
};

}  // namespace

// Both references must be non-null, as the engine uses them without checking; the creation steps
// test both first.
std::unique_ptr<WebEngine> make_webview2_engine(ComRef<ICoreWebView2Controller> controller, ComRef<ICoreWebView2> view) {
    return std::make_unique<WebView2Engine>(std::move(controller), std::move(view));
}

}  // namespace tarnwick::shell::win32
