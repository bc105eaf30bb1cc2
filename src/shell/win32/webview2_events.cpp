/*
 * Connects the view's events to the EngineEvents callbacks. Each handler holds a shared reference
 * to the events, reads what it needs from the arguments, and turns the callback's answer, if there
 * is one, into a cancel, a handled mark or a response. Handlers return S_OK even when an argument
 * cannot be read; for navigations and new windows an unreadable address counts as a refusal.
 */
#include "shell/win32/webview2_events.h"

#include "shell/win32/webview2_errors.h"
#include "shell/win32/webview2_handlers.h"
#include "shell/win32/webview2_resources.h"

namespace tarnwick::shell::win32 {
namespace {

HRESULT on_message(EngineEvents& events, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Both start as null so the failure path can free both, whichever call failed. If the source
    // is read but the JSON is not, the source is freed and the null JSON pointer is harmless.
    LPWSTR source = nullptr, json = nullptr;
    if (FAILED(args->get_Source(&source)) || FAILED(args->get_WebMessageAsJson(&json))) {
        ::CoTaskMemFree(source);
        ::CoTaskMemFree(json);
        return S_OK;
    }
    // take_text frees the buffer it is given, so neither pointer may be used again after its
    // conversion.
    const std::string source_text = take_text(source);
    events.message_received(source_text, take_text(json));
    return S_OK;
}

HRESULT on_resource(EngineEvents& events, ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) return S_OK;
    // Without an answer no response is set, and the runtime carries on with the request itself.
    if (auto answer = events.resource_requested(take_text(uri))) answer_resource(environment, args, *answer);
    return S_OK;
}

EngineFailure failure_of(ICoreWebView2ProcessFailedEventArgs* args) {
    int kind = -1;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return EngineFailure::other;
    switch (kind) {
        case process_failed_browser_exited: return EngineFailure::browser_exited;
        case process_failed_render_exited: return EngineFailure::renderer_exited;
        case process_failed_render_unresponsive: return EngineFailure::renderer_unresponsive;
        // Other kinds, such as the exit of a GPU or utility process, and kinds a newer runtime may
        // add, all end up here.
        default: return EngineFailure::other;
    }
}

}  // namespace

void subscribe_events(ICoreWebView2* view, ComRef<ICoreWebView2Environment> environment, std::shared_ptr<EngineEvents> events) {
    // Each registration overwrites this token and nothing reads it back: the handlers are not
    // removed one by one but stay for the life of the view.
    EventToken token{};
    with_handler<MessageReceived>(
        [&](auto* handler) { return view->add_WebMessageReceived(handler, &token); },
        [events](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(*events, args); });
    with_handler<NavigationStarting>([&](auto* handler) { return view->add_NavigationStarting(handler, &token); },
                                     [events](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                         LPWSTR uri = nullptr;
                                         // The address is read first, so the callback is not asked
                                         // about one that could not be read; allowed is then false
                                         // and the navigation is cancelled.
                                         const bool allowed = SUCCEEDED(args->get_Uri(&uri)) && events->navigation_starting(take_text(uri));
                                         if (!allowed) args->put_Cancel(TRUE);
                                         return S_OK;
                                     });
    with_handler<NewWindowRequested>([&](auto* handler) { return view->add_NewWindowRequested(handler, &token); },
                                     [events](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                         LPWSTR uri = nullptr;
                                         // Handled without a new window set: no window opens.
                                         const bool allowed =
                                             SUCCEEDED(args->get_Uri(&uri)) && events->new_window_requested(take_text(uri));
                                         // An allowed request is left unhandled, and the runtime
                                         // then opens a window of its own.
                                         if (!allowed) args->put_Handled(TRUE);
                                         return S_OK;
                                     });
    with_handler<ResourceRequested>([&](auto* handler) { return view->add_WebResourceRequested(handler, &token); },
                                    [events, environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                        // The environment is captured along with the events
                                        // because response objects can only be created through it.
                                        return on_resource(*events, environment.get(), args);
                                    });
    with_handler<ContentLoading>([&](auto* handler) { return view->add_ContentLoading(handler, &token); },
                                 [events](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                     // ContentLoading comes before the new document's scripts run,
                                     // including those added for document start, and is not raised
                                     // for moves within the same page.
                                     events->document_started();
                                     return S_OK;
                                 });
    with_handler<ProcessFailed>([&](auto* handler) { return view->add_ProcessFailed(handler, &token); },
                                [events](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                    events->process_failed(failure_of(args));
                                    return S_OK;
                                });
}

}  // namespace tarnwick::shell::win32
