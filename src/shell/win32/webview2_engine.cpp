// The WebView2 glue behind the engine seam. It only translates: every
// decision is made by the EngineEvents it is given. Nothing here can run
// under Wine (which has no WebView2 runtime); it is checked on Windows.

#include "shell/win32/webview2_engine.h"

#include <shlwapi.h>

#include <memory>

#include "platform/win32_text.h"
#include "shell/identity.h"
#include "shell/win32/com_ref.h"
#include "shell/win32/webview2_abi.h"
#include "shell/win32/webview2_runtime.h"

namespace tarnwick::shell::win32 {
namespace {

using namespace webview2;
using platform::win32::wide_to_wtf8;
using platform::win32::wtf8_to_wide;

// A COM object of one handler interface whose Invoke calls `call`.
template <class Interface, const GUID& iid, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> call) : call_(std::move(call)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out) return E_POINTER;
        if (!::IsEqualIID(asked, IID_IUnknown) && !::IsEqualIID(asked, iid)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = ::InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return call_(args...); }

private:
    std::function<HRESULT(Args...)> call_;
    LONG references_ = 1;
};

using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, iid_environment_completed_handler, HRESULT,
                                     ICoreWebView2Environment*>;
using ControllerCompleted =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, iid_controller_completed_handler, HRESULT, ICoreWebView2Controller*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, iid_web_message_received_handler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, iid_navigation_starting_handler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, iid_new_window_requested_handler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, iid_web_resource_requested_handler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;

// Hands a new handler to `subscribe` and drops this side's reference.
template <class H, class Subscribe, class Call>
HRESULT with_handler(Subscribe subscribe, Call call) {
    H* handler = new H(std::move(call));
    const HRESULT result = subscribe(handler);
    handler->Release();
    return result;
}

// Text the runtime allocated, as UTF-8; the runtime's copy is freed.
std::string take_text(LPWSTR text) {
    std::string utf8 = text ? wide_to_wtf8(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

std::string failure_text(const char* step, HRESULT result) {
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        return std::string(step) + ": the Microsoft Edge WebView2 Runtime is not installed";
    }
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length ? wide_to_wtf8(std::wstring_view(message, length)) : std::string("unknown error");
    ::LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(step) + ": " + text + " (HRESULT " + code + ")";
}

class WebView2Engine final : public WebEngine {
public:
    WebView2Engine(ComRef<ICoreWebView2Controller> controller, ComRef<ICoreWebView2> view)
        : controller_(std::move(controller)), view_(std::move(view)) {}
    ~WebView2Engine() override { controller_->Close(); }

    void add_document_start_script(std::string_view script) override {
        view_->AddScriptToExecuteOnDocumentCreated(wtf8_to_wide(script).c_str(), nullptr);
    }
    void add_resource_filter(std::string_view pattern) override {
        view_->AddWebResourceRequestedFilter(wtf8_to_wide(pattern).c_str(), web_resource_context_all);
    }
    void navigate(std::string_view address) override { view_->Navigate(wtf8_to_wide(address).c_str()); }
    void post_json(std::string_view json) override { view_->PostWebMessageAsJson(wtf8_to_wide(json).c_str()); }
    void set_bounds(const RECT& bounds) override { controller_->put_Bounds(bounds); }
    void focus() override { controller_->MoveFocus(move_focus_reason_programmatic); }

private:
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> view_;
};

void configure(ICoreWebView2* view) {
    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings) return;
    // Development builds keep the browser's tools for working on the page.
    settings->put_AreDevToolsEnabled(development_build);
    settings->put_AreDefaultContextMenusEnabled(development_build);
    settings->put_IsZoomControlEnabled(FALSE);
}

ComRef<IStream> memory_stream(const std::string& bytes) {
    ComRef<IStream> stream;
    IStream* created = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    *stream.put() = created;
    return stream;
}

void answer_resource(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, const PageResponse& answer) {
    const std::wstring reason = wtf8_to_wide(answer.reason);
    const std::wstring headers = wtf8_to_wide("Content-Type: " + answer.content_type);
    ComRef<ICoreWebView2WebResourceResponse> response;
    ComRef<IStream> body = memory_stream(answer.body);
    if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), answer.status, reason.c_str(), headers.c_str(), response.put()))) {
        args->put_Response(response.get());
    }
}

void subscribe(ICoreWebView2* view, ComRef<ICoreWebView2Environment> environment, std::shared_ptr<EngineEvents> events) {
    EventToken token{};
    with_handler<MessageReceived>([&](auto* handler) { return view->add_WebMessageReceived(handler, &token); },
                                  [events](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                      LPWSTR source = nullptr, json = nullptr;
                                      if (FAILED(args->get_Source(&source)) || FAILED(args->get_WebMessageAsJson(&json))) {
                                          ::CoTaskMemFree(source);
                                          ::CoTaskMemFree(json);
                                          return S_OK;
                                      }
                                      const std::string source_text = take_text(source);
                                      events->message_received(source_text, take_text(json));
                                      return S_OK;
                                  });
    with_handler<NavigationStarting>([&](auto* handler) { return view->add_NavigationStarting(handler, &token); },
                                     [events](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                         LPWSTR uri = nullptr;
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
                                         if (!allowed) args->put_Handled(TRUE);
                                         return S_OK;
                                     });
    with_handler<ResourceRequested>([&](auto* handler) { return view->add_WebResourceRequested(handler, &token); },
                                    [events, environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                        ComRef<ICoreWebView2WebResourceRequest> request;
                                        LPWSTR uri = nullptr;
                                        if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri)))
                                            return S_OK;
                                        if (auto answer = events->resource_requested(take_text(uri)))
                                            answer_resource(environment.get(), args, *answer);
                                        return S_OK;
                                    });
}

using Finish = std::function<void(EngineOutcome)>;

HRESULT create_controller(HWND parent, ComRef<ICoreWebView2Environment> environment, std::shared_ptr<EngineEvents> events, Finish finish) {
    ICoreWebView2Environment* raw = environment.get();
    return with_handler<ControllerCompleted>(
        [&](auto* handler) { return raw->CreateCoreWebView2Controller(parent, handler); },
        [environment, events, finish](HRESULT result, ICoreWebView2Controller* created) {
            if (FAILED(result) || !created) {
                finish(failure_text("cannot create the WebView2 controller", FAILED(result) ? result : E_POINTER));
                return S_OK;
            }
            ComRef<ICoreWebView2Controller> controller(created);
            ComRef<ICoreWebView2> view;
            if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
                controller->Close();
                finish(std::string("cannot reach the WebView2 page view"));
                return S_OK;
            }
            configure(view.get());
            subscribe(view.get(), environment, events);
            controller->put_IsVisible(TRUE);
            finish(std::make_unique<WebView2Engine>(controller, view));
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
    if (FAILED(started)) finish(failure_text("cannot create the WebView2 environment", started));
}

}  // namespace tarnwick::shell::win32
