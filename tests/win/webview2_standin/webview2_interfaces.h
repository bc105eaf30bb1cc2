/*
 * Fixes the binary contract between a host window and the WebView2 runtime as plain C++ abstract
 * classes, whose vtables are the COM ones. A call chain starts at the environment, which creates a
 * controller through a completion handler; the controller leads to the view, and the view to its
 * settings and events. Events come back through one handler template, each with an argument object
 * that is read and answered during Invoke. The order of the declarations is the whole contract:
 * moving, adding or removing a line shifts the slots after it without a compile error.
 */
#pragma once
// The WebView2 interfaces the stand-in runtime implements or calls, declared
// from the documented ...Vtbl lists: every slot of each interface in order,
// by name. Written apart from the window's own declarations on purpose, so
// that a slot out of place on either side shows up as a wrong call.
//
// Slots the window has no business calling take no parameters here: on x64
// the caller cleans up after a call, so a call with arguments lands safely
// and is reported by name.

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

namespace standin {

// Declares a slot that keeps its place in the vtable but offers no usable signature. It is pure
// virtual, so an implementing class still has to override it by name. Before the window may use
// such a slot, give it its real parameter list here, in the same position.
#define STANDIN_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// The interface ids of the objects the stand-in hands out.
inline constexpr GUID iid_webview{0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID iid_controller{0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID iid_environment{0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID iid_settings{0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
// The settings ids can share one object and one pointer, because ICoreWebView2Settings3 extends
// the base interface in a single line of inheritance. Version 2 has an id but no type of its own
// here.
inline constexpr GUID iid_settings2{0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};
inline constexpr GUID iid_settings3{0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
inline constexpr GUID iid_resource_requested_args{0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
inline constexpr GUID iid_resource_request{0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
inline constexpr GUID iid_resource_response{0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
inline constexpr GUID iid_message_received_args{0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
inline constexpr GUID iid_navigation_starting_args{0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
inline constexpr GUID iid_new_window_requested_args{0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};
inline constexpr GUID iid_content_loading_args{0x0C8A1275, 0x9B6B, 0x4901, {0x87, 0xAD, 0x70, 0xDF, 0x25, 0xBA, 0xFA, 0x6E}};
inline constexpr GUID iid_process_failed_args{0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};

// Names one event subscription: an add_ call fills it in and the matching remove_ call takes it
// back. It is a single 8-byte value, the same layout as EventRegistrationToken, so on x64 it
// travels by value in a register.
struct Token {
    INT64 value;
};

// Declared ahead because the handler aliases below name these types before their bodies appear;
// pointers to them are enough for that.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;

// Every handler the window hands over: IUnknown, then Invoke.
template <class... Args>
struct Handler : IUnknown {
    // Lands in slot 3, behind QueryInterface, AddRef and Release. The argument pack becomes the
    // parameter list, so Handler<HRESULT, ICoreWebView2Environment*> has Invoke(HRESULT,
    // ICoreWebView2Environment*). The type carries no interface id, so a handler's id has to be
    // known elsewhere.
    virtual HRESULT STDMETHODCALLTYPE Invoke(Args... args) = 0;
};
using EnvironmentCompletedHandler = Handler<HRESULT, ICoreWebView2Environment*>;
using ControllerCompletedHandler = Handler<HRESULT, ICoreWebView2Controller*>;
using ScriptAddedHandler = Handler<HRESULT, LPCWSTR>;
using ResourceRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceivedHandler = Handler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStartingHandler = Handler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailedHandler = Handler<ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ContentLoadingHandler = Handler<ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;

// The answer to an intercepted request: a body stream, a status and a reason. The getters follow
// the COM rule that a returned interface pointer carries a reference the caller must release.
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    STANDIN_SLOT(get_Headers);
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
    // Strings returned through LPWSTR* come from the COM task allocator and are the caller's to
    // free with CoTaskMemFree; LPCWSTR parameters stay with the caller.
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) = 0;
};

// Only the address and the method can be read here. Body and headers are bare slots, so a handler
// has to decide on its answer from those two values.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    STANDIN_SLOT(put_Uri);
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    STANDIN_SLOT(put_Method);
    STANDIN_SLOT(get_Content);
    STANDIN_SLOT(put_Content);
    STANDIN_SLOT(get_Headers);
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // This is how a handler answers the request itself. If it sets nothing, the engine goes on to
    // load the address on its own.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Left as a bare slot, so a handler is expected to have put its response by the time Invoke
    // returns.
    STANDIN_SLOT(GetDeferral);
    // The context is an enumeration in the WebView2 interface; int has the same size and keeps the
    // call compatible.
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(int* context) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that sent the message. A receiver needs it to tell its own page
    // from another origin before it acts on the content.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Gives the message as JSON text, whatever the page posted; the string form beside it is a
    // bare slot.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    STANDIN_SLOT(TryGetWebMessageAsString);
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
    STANDIN_SLOT(get_RequestHeaders);
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // Has to be set during Invoke to stop the navigation, since the event ends when the handlers
    // return.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // In this interface the put slot comes before the get slot, both for NewWindow and for
    // Handled, unlike the get-first pairs elsewhere. Tidying the order would send a BOOL to a
    // method that expects a pointer.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
    STANDIN_SLOT(GetDeferral);
    STANDIN_SLOT(get_WindowFeatures);
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // Receives the failure kind as an int in place of the enumeration, for example 0 for the
    // browser process and 1 for a renderer.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) = 0;
    // Carries the id that the navigation's starting event had, so the two events can be matched.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Nine get and put pairs, filling slots 3 to 20. The values are BOOL, a 4-byte integer; a C++ bool
// behind these pointers would be too small for what the getter writes.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// ICoreWebView2Settings3, which carries ICoreWebView2Settings2's slots first.
struct ICoreWebView2Settings3 : ICoreWebView2Settings {
    // The two user agent slots come from version 2 and take places 21 and 22. They are what puts
    // the accelerator key pair at 23 and 24; without them, switching the keys off would call a
    // user agent method.
    STANDIN_SLOT(get_UserAgent);
    STANDIN_SLOT(put_UserAgent);
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    // Asynchronous: the returned HRESULT speaks only for the start of the work, and the controller
    // or the failure code arrives later in the handler's Invoke.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) = 0;
    // Completes at once, hence the out-parameter in place of a handler. The headers are one text,
    // such as "Content-Type: image/png".
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    STANDIN_SLOT(add_NewBrowserVersionAvailable);
    STANDIN_SLOT(remove_NewBrowserVersionAvailable);
};

// Ties the view to its parent window: visibility, position, focus and lifetime. Most of its slots
// are bare, yet they count: Close is slot 24 and get_CoreWebView2 slot 25 only because of the
// lines before them.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in the parent's client coordinates. At 16 bytes it is too large for a
    // register, so x64 passes the address of a copy although the signature says by value.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    STANDIN_SLOT(get_ZoomFactor);
    STANDIN_SLOT(put_ZoomFactor);
    STANDIN_SLOT(add_ZoomFactorChanged);
    STANDIN_SLOT(remove_ZoomFactorChanged);
    STANDIN_SLOT(SetBoundsAndZoomFactor);
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    STANDIN_SLOT(add_MoveFocusRequested);
    STANDIN_SLOT(remove_MoveFocusRequested);
    STANDIN_SLOT(add_GotFocus);
    STANDIN_SLOT(remove_GotFocus);
    STANDIN_SLOT(add_LostFocus);
    STANDIN_SLOT(remove_LostFocus);
    STANDIN_SLOT(add_AcceleratorKeyPressed);
    STANDIN_SLOT(remove_AcceleratorKeyPressed);
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    STANDIN_SLOT(put_ParentWindow);
    STANDIN_SLOT(NotifyParentWindowPositionChanged);
    // Ends the view explicitly. Releasing the last reference is no substitute, and the call
    // belongs before the parent window is destroyed.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// The page itself, with slots 3 to 60. Navigate is slot 5 and add_WebResourceRequested slot 55, so
// a single line lost near the top would misdirect nearly every later call.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    STANDIN_SLOT(NavigateToString);
    // The add_ methods share one pattern: the view holds a reference to the handler while it is
    // subscribed, and the token written here is what the remove_ method needs to end that.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ContentLoadingHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token token) = 0;
    STANDIN_SLOT(add_SourceChanged);
    STANDIN_SLOT(remove_SourceChanged);
    STANDIN_SLOT(add_HistoryChanged);
    STANDIN_SLOT(remove_HistoryChanged);
    STANDIN_SLOT(add_NavigationCompleted);
    STANDIN_SLOT(remove_NavigationCompleted);
    STANDIN_SLOT(add_FrameNavigationStarting);
    STANDIN_SLOT(remove_FrameNavigationStarting);
    STANDIN_SLOT(add_FrameNavigationCompleted);
    STANDIN_SLOT(remove_FrameNavigationCompleted);
    STANDIN_SLOT(add_ScriptDialogOpening);
    STANDIN_SLOT(remove_ScriptDialogOpening);
    STANDIN_SLOT(add_PermissionRequested);
    STANDIN_SLOT(remove_PermissionRequested);
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token token) = 0;
    // Also asynchronous. The script is certain to be in place only once the handler has been
    // invoked, so a first navigation that depends on it must wait for that.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptAddedHandler* handler) = 0;
    STANDIN_SLOT(RemoveScriptToExecuteOnDocumentCreated);
    STANDIN_SLOT(ExecuteScript);
    STANDIN_SLOT(CapturePreview);
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // Takes JSON text, not plain text: a string message needs its own quotes inside the argument.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    STANDIN_SLOT(PostWebMessageAsString);
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(MessageReceivedHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token token) = 0;
    STANDIN_SLOT(CallDevToolsProtocolMethod);
    STANDIN_SLOT(get_BrowserProcessId);
    STANDIN_SLOT(get_CanGoBack);
    STANDIN_SLOT(get_CanGoForward);
    STANDIN_SLOT(GoBack);
    STANDIN_SLOT(GoForward);
    STANDIN_SLOT(GetDevToolsProtocolEventReceiver);
    STANDIN_SLOT(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token token) = 0;
    STANDIN_SLOT(add_DocumentTitleChanged);
    STANDIN_SLOT(remove_DocumentTitleChanged);
    STANDIN_SLOT(get_DocumentTitle);
    STANDIN_SLOT(AddHostObjectToScript);
    STANDIN_SLOT(RemoveHostObjectFromScript);
    STANDIN_SLOT(OpenDevToolsWindow);
    STANDIN_SLOT(add_ContainsFullScreenElementChanged);
    STANDIN_SLOT(remove_ContainsFullScreenElementChanged);
    STANDIN_SLOT(get_ContainsFullScreenElement);
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ResourceRequestedHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
    STANDIN_SLOT(add_WindowCloseRequested);
    STANDIN_SLOT(remove_WindowCloseRequested);
};

#undef STANDIN_SLOT

// The loader's entry and the installed runtime's own, which the loader calls.
using CreateWithOptions = HRESULT(STDMETHODCALLTYPE*)(LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
                                                      EnvironmentCompletedHandler* handler);

}  // namespace standin
