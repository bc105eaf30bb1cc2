/*
 * Declares COM objects that have two sides. The window calls the STDMETHODCALLTYPE methods as it
 * would those of the real runtime, while the test reads describe() and drives the page through the
 * view's JSON methods. Ownership runs downwards: a controller holds its environment and its view,
 * and the view holds its settings. The view carries nearly all the state, and once its closed_
 * flag is set it stays set. The objects have no locks, so their state is meant to be used from the
 * UI thread.
 */
#pragma once
// The environment, controller, page view and settings of the stand-in
// runtime. They keep what the window asked of them (settings, filters,
// scripts, navigations, replies) and raise the page's events on request.

#include <map>
#include <string>
#include <vector>

#include "standin_events.h"
#include "standin_object.h"
#include "webview2_interfaces.h"

namespace standin {

// One object answers for three versions of the settings interface, since each later version
// extends the one before; hence the three interface ids.
class Settings final : public Object<ICoreWebView2Settings3, iid_settings3, iid_settings, iid_settings2> {
public:
    Settings();
// Makes the getter and setter of one property and turns its name into the key:
// STANDIN_SETTING(IsScriptEnabled) gives get_IsScriptEnabled, which calls get("IsScriptEnabled",
// value). A new line here also needs its name in the constructor's list, or the setting reads
// false until it is written.
#define STANDIN_SETTING(name)                                                                \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { return get(#name, value); } \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { return put(#name, value); }
    STANDIN_SETTING(IsScriptEnabled)
    STANDIN_SETTING(IsWebMessageEnabled)
    STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
    STANDIN_SETTING(IsStatusBarEnabled)
    STANDIN_SETTING(AreDevToolsEnabled)
    STANDIN_SETTING(AreDefaultContextMenusEnabled)
    STANDIN_SETTING(AreHostObjectsAllowed)
    STANDIN_SETTING(IsZoomControlEnabled)
    STANDIN_SETTING(IsBuiltInErrorPageEnabled)
    STANDIN_UNUSED(ICoreWebView2Settings2, get_UserAgent)
    STANDIN_UNUSED(ICoreWebView2Settings2, put_UserAgent)
    STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled)
#undef STANDIN_SETTING

    // Every value, and the names the window set, in order.
    nlohmann::json describe() const;

private:
    HRESULT get(const char* name, BOOL* value);
    HRESULT put(const char* name, BOOL value);

    // Keyed by property name without the get_ or put_ in front.
    std::map<std::string, bool> values_;
    // One entry for each put, in call order, repeats included.
    std::vector<std::string> written_;
};

// Keeps no state of its own. It hands a reference to itself to the controllers it creates, so it
// lives at least as long as they do.
class Environment final : public Object<ICoreWebView2Environment, iid_environment> {
public:
    Environment() : Object("Environment") {}
    // S_OK means that the request was accepted; the controller or the failure comes later, through
    // the handler.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    STANDIN_UNUSED(ICoreWebView2Environment, add_NewBrowserVersionAvailable)
    STANDIN_UNUSED(ICoreWebView2Environment, remove_NewBrowserVersionAvailable)
};

// The handlers registered for one event, by token.
template <class H>
struct Subscribers {
    // Kept in the order of registration, which is also the order in which the handlers are called.
    std::vector<std::pair<INT64, HeldHandler<H>>> list;
};

// One page as the window sees it. Navigate and Reload queue their work, while the test's methods
// act at once; both ways lead to start_navigation, the one place where the source and the document
// number change. The handlers registered here are held until they are removed or the view is
// closed.
class WebView final : public Object<ICoreWebView2, iid_webview> {
public:
    explicit WebView(HWND parent);

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    STANDIN_UNUSED(ICoreWebView2, NavigateToString)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler, Token* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ContentLoadingHandler* handler, Token* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token token) override;
    STANDIN_UNUSED(ICoreWebView2, add_SourceChanged)
    STANDIN_UNUSED(ICoreWebView2, remove_SourceChanged)
    STANDIN_UNUSED(ICoreWebView2, add_HistoryChanged)
    STANDIN_UNUSED(ICoreWebView2, remove_HistoryChanged)
    STANDIN_UNUSED(ICoreWebView2, add_NavigationCompleted)
    STANDIN_UNUSED(ICoreWebView2, remove_NavigationCompleted)
    STANDIN_UNUSED(ICoreWebView2, add_FrameNavigationStarting)
    STANDIN_UNUSED(ICoreWebView2, remove_FrameNavigationStarting)
    STANDIN_UNUSED(ICoreWebView2, add_FrameNavigationCompleted)
    STANDIN_UNUSED(ICoreWebView2, remove_FrameNavigationCompleted)
    STANDIN_UNUSED(ICoreWebView2, add_ScriptDialogOpening)
    STANDIN_UNUSED(ICoreWebView2, remove_ScriptDialogOpening)
    STANDIN_UNUSED(ICoreWebView2, add_PermissionRequested)
    STANDIN_UNUSED(ICoreWebView2, remove_PermissionRequested)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler* handler, Token* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token token) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptAddedHandler* handler) override;
    STANDIN_UNUSED(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated)
    STANDIN_UNUSED(ICoreWebView2, ExecuteScript)
    STANDIN_UNUSED(ICoreWebView2, CapturePreview)
    HRESULT STDMETHODCALLTYPE Reload() override;
    // Keeps the parsed message for take_replies(); no page receives it.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    STANDIN_UNUSED(ICoreWebView2, PostWebMessageAsString)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(MessageReceivedHandler* handler, Token* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token token) override;
    STANDIN_UNUSED(ICoreWebView2, CallDevToolsProtocolMethod)
    STANDIN_UNUSED(ICoreWebView2, get_BrowserProcessId)
    STANDIN_UNUSED(ICoreWebView2, get_CanGoBack)
    STANDIN_UNUSED(ICoreWebView2, get_CanGoForward)
    STANDIN_UNUSED(ICoreWebView2, GoBack)
    STANDIN_UNUSED(ICoreWebView2, GoForward)
    STANDIN_UNUSED(ICoreWebView2, GetDevToolsProtocolEventReceiver)
    STANDIN_UNUSED(ICoreWebView2, Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler, Token* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token token) override;
    STANDIN_UNUSED(ICoreWebView2, add_DocumentTitleChanged)
    STANDIN_UNUSED(ICoreWebView2, remove_DocumentTitleChanged)
    STANDIN_UNUSED(ICoreWebView2, get_DocumentTitle)
    STANDIN_UNUSED(ICoreWebView2, AddHostObjectToScript)
    STANDIN_UNUSED(ICoreWebView2, RemoveHostObjectFromScript)
    STANDIN_UNUSED(ICoreWebView2, OpenDevToolsWindow)
    STANDIN_UNUSED(ICoreWebView2, add_ContainsFullScreenElementChanged)
    STANDIN_UNUSED(ICoreWebView2, remove_ContainsFullScreenElementChanged)
    STANDIN_UNUSED(ICoreWebView2, get_ContainsFullScreenElement)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ResourceRequestedHandler* handler, Token* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token token) override;
    // Without a matching filter, request_resource() does not call the WebResourceRequested
    // handlers, so registering a handler is not enough.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) override;
    STANDIN_UNUSED(ICoreWebView2, add_WindowCloseRequested)
    STANDIN_UNUSED(ICoreWebView2, remove_WindowCloseRequested)

    // The page's side, driven by the test.
    nlohmann::json request_resource(const std::wstring& uri, int context);
    // Needs a document, so a navigation must have gone through first; otherwise the result is an
    // error.
    nlohmann::json post_from_page(const std::wstring& source, const std::wstring& json);
    // Serves Navigate and Reload, which pass false, and the test, which passes true for a
    // navigation begun by the user. The handlers have run by the time it returns.
    nlohmann::json start_navigation(const std::wstring& uri, bool user_initiated);
    nlohmann::json request_new_window(const std::wstring& uri);
    nlohmann::json fail_process(int kind);
    // Hands over the replies and forgets them, so each one is seen once.
    nlohmann::json take_replies();
    nlohmann::json describe() const;

    // The control channel starts from this window to find the top-level one it asks to close.
    HWND parent() const { return parent_; }
    // The controller closed: the handlers are given back, and nothing more
    // reaches the window.
    void close();

private:
    // Defined in the .cpp file, which is enough because the private templates are used there
    // alone.
    template <class H>
    HRESULT subscribe(Subscribers<H>& subscribers, H* handler, Token* token, const char* event);
    template <class H>
    HRESULT unsubscribe(Subscribers<H>& subscribers, Token token);

    HWND parent_;
    Ref<Settings> settings_;
    // Set by close() and not reset; it is what turns away navigations, subscriptions and raised
    // events.
    bool closed_ = false;
    // Shared by the six lists below. Starting at 1 leaves 0, the value of an empty token, matching
    // no handler.
    INT64 next_token_ = 1;
    // Counts attempts, cancelled ones included, so it can run ahead of document_.
    UINT64 next_navigation_ = 1;
    Subscribers<NavigationStartingHandler> navigation_starting_;
    Subscribers<MessageReceivedHandler> message_received_;
    Subscribers<NewWindowRequestedHandler> new_window_requested_;
    Subscribers<ResourceRequestedHandler> resource_requested_;
    Subscribers<ProcessFailedHandler> process_failed_;
    Subscribers<ContentLoadingHandler> content_loading_;
    // Uri pattern and kind of request, in the order added; duplicates are kept.
    std::vector<std::pair<std::wstring, int>> filters_;
    std::vector<std::wstring> scripts_;
    // Goes up once for each entry of scripts_, when its confirmation runs. The difference between
    // the two is the number still waiting.
    long scripts_confirmed_ = 0;
    // Holds calls to Navigate only; reloads and the test's own navigations are not listed.
    nlohmann::json navigations_ = nlohmann::json::array();
    std::wstring source_;
    // 0 until the first navigation goes through, then one more for each new document, reloads
    // included.
    long document_ = 0;
    // What the window has posted since the last take_replies().
    nlohmann::json replies_ = nlohmann::json::array();
};

// Stands between the window and the view: it records visibility, bounds and focus requests,
// without drawing or moving anything, and decides when the view closes. Creating one makes it the
// current controller.
class Controller final : public Object<ICoreWebView2Controller, iid_controller> {
public:
    Controller(Ref<Environment> environment, HWND parent);
    // Closes the view if the window has not done so, and reports a controller that was let go
    // without Close.
    ~Controller() override;

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    STANDIN_UNUSED(ICoreWebView2Controller, get_ZoomFactor)
    STANDIN_UNUSED(ICoreWebView2Controller, put_ZoomFactor)
    STANDIN_UNUSED(ICoreWebView2Controller, add_ZoomFactorChanged)
    STANDIN_UNUSED(ICoreWebView2Controller, remove_ZoomFactorChanged)
    STANDIN_UNUSED(ICoreWebView2Controller, SetBoundsAndZoomFactor)
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override;
    STANDIN_UNUSED(ICoreWebView2Controller, add_MoveFocusRequested)
    STANDIN_UNUSED(ICoreWebView2Controller, remove_MoveFocusRequested)
    STANDIN_UNUSED(ICoreWebView2Controller, add_GotFocus)
    STANDIN_UNUSED(ICoreWebView2Controller, remove_GotFocus)
    STANDIN_UNUSED(ICoreWebView2Controller, add_LostFocus)
    STANDIN_UNUSED(ICoreWebView2Controller, remove_LostFocus)
    STANDIN_UNUSED(ICoreWebView2Controller, add_AcceleratorKeyPressed)
    STANDIN_UNUSED(ICoreWebView2Controller, remove_AcceleratorKeyPressed)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    STANDIN_UNUSED(ICoreWebView2Controller, put_ParentWindow)
    STANDIN_UNUSED(ICoreWebView2Controller, NotifyParentWindowPositionChanged)
    HRESULT STDMETHODCALLTYPE Close() override;
    // Gives the view with a reference added, and fails once the controller is closed.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;

    nlohmann::json describe() const;
    // Borrowed from the controller, without a reference added. It stays valid after Close, for as
    // long as the controller lives.
    WebView* view() const { return view_.get(); }
    bool closed() const { return closed_; }

private:
    // Held to keep the environment alive alongside its controller.
    Ref<Environment> environment_;
    Ref<WebView> view_;
    HWND parent_;
    // Starts as false, so a true in describe() shows that the window made the controller visible.
    bool visible_ = false;
    // All zeros until the window sets it.
    RECT bounds_{};
    long focus_moves_ = 0;
    bool closed_ = false;
};

// The controller the window created last, while it is open.
Controller* current_controller();

}  // namespace standin
