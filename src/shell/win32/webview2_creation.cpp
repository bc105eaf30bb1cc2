/*
 * Builds the page engine in asynchronous steps: the environment is requested first, its handler
 * requests the controller, and the controller's handler sets up the view and hands over the
 * finished engine. A step that fails ends the chain with an error text. The steps share one finish
 * callback, which passes on the first outcome and drops later ones. The events sit behind a shared
 * pointer because the view's handlers go on using them after creation is over.
 */
#include "shell/win32/webview2_creation.h"

#include <memory>

#include "shell/identity.h"
#include "shell/win32/webview2_engine.h"
#include "shell/win32/webview2_errors.h"
#include "shell/win32/webview2_events.h"
#include "shell/win32/webview2_handlers.h"
#include "shell/win32/webview2_settings.h"

namespace tarnwick::shell::win32 {
namespace {

using Finish = std::function<void(EngineOutcome)>;

// Until the page draws, the view shows the theme's backdrop, not white.
// Older runtimes lack the setting and stay white until the page draws.
void paint_theme_background(ICoreWebView2Controller* controller) {
    ComRef<ICoreWebView2Controller2> controller2;
    if (FAILED(controller->QueryInterface(iid_controller2, reinterpret_cast<void**>(controller2.put()))) || !controller2) return;
    // The theme colour is packed as 0xRRGGBB: 0x123456 gives 0x12, 0x34 and 0x56, since the cast
    // to BYTE drops the higher bits. The leading 255 makes it opaque.
    controller2->put_DefaultBackgroundColor(Color{255, static_cast<BYTE>(theme_background_rgb >> 16),
                                                  static_cast<BYTE>(theme_background_rgb >> 8), static_cast<BYTE>(theme_background_rgb)});
}

// The controller's half: the page view, set up, shown and handed on.
void finish_controller(ICoreWebView2Controller* created, const ComRef<ICoreWebView2Environment>& environment,
                       const std::shared_ptr<EngineEvents>& events, const Finish& finish) {
    ComRef<ICoreWebView2Controller> controller(created);
    ComRef<ICoreWebView2> view;
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
        // No engine exists yet whose destructor would close the controller, so it is closed here.
        controller->Close();
        finish(std::string("cannot reach the WebView2 page view"));
        return;
    }
    // Settings, backdrop and events come before finish, because whoever receives the engine may
    // navigate at once and the first page must already meet them.
    configure_settings(view.get());
    paint_theme_background(controller.get());
    subscribe_events(view.get(), environment, events);
    controller->put_IsVisible(TRUE);
    finish(make_webview2_engine(controller, view));
}

HRESULT create_controller(HWND parent, ComRef<ICoreWebView2Environment> environment, std::shared_ptr<EngineEvents> events, Finish finish) {
    ICoreWebView2Environment* raw = environment.get();
    // The environment is captured by value: the resource handler still needs it to build responses
    // long after this call has returned.
    return with_handler<ControllerCompleted>(
        [&](auto* handler) { return raw->CreateCoreWebView2Controller(parent, handler); },
        [environment, events, finish](HRESULT result, ICoreWebView2Controller* created) {
            if (FAILED(result) || !created) {
                // A success code with a null controller would give a misleading error text, so
                // E_POINTER stands in for it.
                finish(failure_text("cannot create the WebView2 controller", FAILED(result) ? result : E_POINTER));
                return S_OK;
            }
            finish_controller(created, environment, events, finish);
            return S_OK;
        });
}

}  // namespace

void create_webview2_engine(const EnvironmentEntry& entry, HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done) {
    // The runtime reports through handlers, and a failed call may or may not
    // have reached one: the outcome is delivered once.
    auto pending = std::make_shared<std::function<void(EngineOutcome)>>(std::move(done));
    Finish finish = [pending](EngineOutcome outcome) {
        if (!*pending) return;
        // The callback is moved out and cleared before it runs, so a second outcome, even one
        // raised from inside the callback, finds it empty. If a handler reports a failure and the
        // starting call then fails too, the second report is dropped.
        auto deliver = std::move(*pending);
        *pending = nullptr;
        deliver(std::move(outcome));
    };
    auto shared_events = std::make_shared<EngineEvents>(std::move(events));
    const HRESULT started = with_handler<EnvironmentCompleted>(
        [&](auto* handler) { return start_environment(entry, webview2_user_data_folder().native(), handler); },
        [parent, shared_events, finish](HRESULT result, ICoreWebView2Environment* created) {
            if (FAILED(result) || !created) {
                finish(failure_text("cannot create the WebView2 environment", FAILED(result) ? result : E_POINTER));
                return S_OK;
            }
            const HRESULT requested = create_controller(parent, ComRef<ICoreWebView2Environment>(created), shared_events, finish);
            if (FAILED(requested)) finish(failure_text("cannot create the WebView2 controller", requested));
            return S_OK;
        });
    // Covers a start that fails before any handler has run.
    if (FAILED(started)) finish(failure_text("cannot create the WebView2 environment", started));
}

}  // namespace tarnwick::shell::win32
