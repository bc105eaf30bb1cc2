/*
 * Describes COM objects as C++ classes of pure virtual functions, so that a plain call such as
 * Navigate goes through the right entry of a vtable built by the WebView2 runtime. An entry point
 * taken from a DLL delivers an environment to a handler's Invoke, the environment delivers a
 * controller the same way, and the controller gives out the webview. Events then come back through
 * the handlers, with an args object to read and sometimes to answer. COM's counting applies: an
 * object returned through an out parameter is released by the caller, while one passed to Invoke
 * is lent.
 */
#pragma once
// The part of the WebView2 COM interface this program uses, declared here
// because the SDK's header is not available to the build.
//
// Every interface lists its methods in the slot order of the public ABI (the
// `...Vtbl` structures of the WebView2 reference), from the first slot after
// IUnknown up to the last slot this program calls. Slots it never calls are
// kept in place with WEBVIEW2_UNUSED_SLOT so that every later slot keeps its
// index; a slot out of place calls the wrong method on real Windows. The slot
// number of each entry is in its comment (IUnknown holds slots 0 to 2).

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

namespace tarnwick::webview2 {

// Takes one vtable slot without saying what is in it; the real parameters do not matter while the
// slot is not called. To start calling one, replace its line in place with the real signature. A
// placeholder's name must differ from those in its base interfaces: they share one parameterless
// signature, so a repeated name would override the inherited function, take no new slot, and move
// the later entries up by one.
#define WEBVIEW2_UNUSED_SLOT(name) virtual HRESULT STDMETHODCALLTYPE unused_##name() = 0

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D} and so on: the interface ids.
inline constexpr GUID iid_environment_completed_handler{0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
// In the initializer the first three groups of an id are numbers and the last two become eight
// bytes in written order: B6B5-124FEE6CC14D above turns into 0xB6, 0xB5, 0x12, 0x4F and so on. A
// wrong digit still compiles and shows only when QueryInterface finds no match.
inline constexpr GUID iid_controller_completed_handler{0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID iid_web_message_received_handler{0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr GUID iid_navigation_starting_handler{0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID iid_new_window_requested_handler{0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
inline constexpr GUID iid_web_resource_requested_handler{0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
inline constexpr GUID iid_add_script_completed_handler{0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
inline constexpr GUID iid_content_loading_handler{0x364471E7, 0xF2BE, 0x4910, {0xBD, 0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B}};
inline constexpr GUID iid_process_failed_handler{0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
// This id and the next belong to later revisions of objects whose getters return the first
// revision. QueryInterface has to be asked for them, and it fails with E_NOINTERFACE on a runtime
// that does not know the revision.
inline constexpr GUID iid_controller2{0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
inline constexpr GUID iid_settings3{0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};

// COREWEBVIEW2_PROCESS_FAILED_KIND: the browser process exited, a renderer
// exited, a renderer stopped responding; later values name helper processes.
inline constexpr int process_failed_browser_exited = 0;
inline constexpr int process_failed_render_exited = 1;
inline constexpr int process_failed_render_unresponsive = 2;

// EventRegistrationToken.
struct EventToken {
    // Filled in by the add_ methods and meant for the matching remove_ ones. Those are
    // placeholders here, so a handler once added cannot be taken off again through these
    // declarations and must expect calls until the webview is closed.
    INT64 value;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL and COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC.
inline constexpr int web_resource_context_all = 0;
inline constexpr int move_focus_reason_programmatic = 0;

// The handlers name the webview and the webview's methods name the handlers, so one side has to be
// declared before it is defined; pointers need no more than that.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

// ICoreWebView2WebResourceResponse {AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}:
// created and handed on, never called.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// ICoreWebView2WebResourceRequest {97055CD4-512C-4264-8B5F-E3F446CEA6A5}.
struct ICoreWebView2WebResourceRequest : IUnknown {
    // Slot 3 lies at byte 3 * 8 = 24 of the vtable in a 64-bit build. Strings returned through
    // LPWSTR* in these interfaces are allocated by the callee and freed by the caller with
    // CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
};

// ICoreWebView2WebResourceRequestedEventArgs {453E667F-12C7-49D4-BE6D-DDBE7956F57A}.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;    // 3
    WEBVIEW2_UNUSED_SLOT(get_Response);                                                              // 4
    // Hands over the answer. If it is not called, the request goes on to the network, the case
    // that EngineEvents::resource_requested expresses with nullopt.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};

// ICoreWebView2WebMessageReceivedEventArgs {0F99A40C-E962-4207-9E92-E3D542EFF849}.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // This address comes from the engine and not from the message, whose content the page chooses,
    // so a sender can be judged by it.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;          // 3
    // A posted value arrives in its JSON form, so a string keeps its quotes: postMessage("a")
    // gives three characters, the letter between two quotes.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;  // 4
};

// ICoreWebView2NavigationStartingEventArgs {5B495469-E119-438A-9B18-7604F25F2E49}.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;     // 3
    WEBVIEW2_UNUSED_SLOT(get_IsUserInitiated);                      // 4
    WEBVIEW2_UNUSED_SLOT(get_IsRedirected);                         // 5
    WEBVIEW2_UNUSED_SLOT(get_RequestHeaders);                       // 6
    WEBVIEW2_UNUSED_SLOT(get_Cancel);                               // 7
    // The sense is the reverse of EngineEvents::navigation_starting, which answers whether the
    // document may go: true there is FALSE here. It has to be set before the handler returns,
    // since the navigation goes on from there.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
};

// ICoreWebView2NewWindowRequestedEventArgs {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;       // 3
    WEBVIEW2_UNUSED_SLOT(put_NewWindow);                              // 4
    WEBVIEW2_UNUSED_SLOT(get_NewWindow);                              // 5
    // TRUE says that the request is dealt with, and the engine opens no popup of its own; FALSE
    // leaves it to the engine. As put_NewWindow is a placeholder, a window supplied by this
    // program is not among the outcomes.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
};

// ICoreWebView2ContentLoadingEventArgs {0C8A1275-9B6B-4901-87AD-70DF25BAFA6E}:
// handed over, never called.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {};

// ICoreWebView2ProcessFailedEventArgs {8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

// ICoreWebView2Settings {E562E4F0-D7FA-43AC-8D71-C05150499F00}.
struct ICoreWebView2Settings : IUnknown {
    // Each property takes two slots, the getter at the odd index and the setter at the even one,
    // which gives a quick check on an entry: 12, 14 and 18 below are setters.
    WEBVIEW2_UNUSED_SLOT(get_IsScriptEnabled);                                              // 3
    WEBVIEW2_UNUSED_SLOT(put_IsScriptEnabled);                                              // 4
    WEBVIEW2_UNUSED_SLOT(get_IsWebMessageEnabled);                                          // 5
    WEBVIEW2_UNUSED_SLOT(put_IsWebMessageEnabled);                                          // 6
    WEBVIEW2_UNUSED_SLOT(get_AreDefaultScriptDialogsEnabled);                               // 7
    WEBVIEW2_UNUSED_SLOT(put_AreDefaultScriptDialogsEnabled);                               // 8
    WEBVIEW2_UNUSED_SLOT(get_IsStatusBarEnabled);                                           // 9
    WEBVIEW2_UNUSED_SLOT(put_IsStatusBarEnabled);                                           // 10
    WEBVIEW2_UNUSED_SLOT(get_AreDevToolsEnabled);                                           // 11
    // BOOL is a 32-bit int, not a C++ bool. Changed settings apply from the next top-level
    // navigation, so they belong before the first Navigate.
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;             // 12
    WEBVIEW2_UNUSED_SLOT(get_AreDefaultContextMenusEnabled);                                // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;  // 14
    WEBVIEW2_UNUSED_SLOT(get_AreHostObjectsAllowed);                                        // 15
    WEBVIEW2_UNUSED_SLOT(put_AreHostObjectsAllowed);                                        // 16
    WEBVIEW2_UNUSED_SLOT(get_IsZoomControlEnabled);                                         // 17
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;           // 18
    // This pair lies past the last slot called here, yet it must stay: ICoreWebView2Settings3
    // continues at 21, and without 19 and 20 its put_AreBrowserAcceleratorKeysEnabled would land
    // in slot 22 instead of 24.
    WEBVIEW2_UNUSED_SLOT(get_IsBuiltInErrorPageEnabled);                                    // 19
    WEBVIEW2_UNUSED_SLOT(put_IsBuiltInErrorPageEnabled);                                    // 20
};

// ICoreWebView2Settings3 {FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}, through
// ICoreWebView2Settings2 {EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}.
struct ICoreWebView2Settings3 : ICoreWebView2Settings {
    WEBVIEW2_UNUSED_SLOT(get_UserAgent);                                                       // 21 (Settings2)
    WEBVIEW2_UNUSED_SLOT(put_UserAgent);                                                       // 22 (Settings2)
    WEBVIEW2_UNUSED_SLOT(get_AreBrowserAcceleratorKeysEnabled);                                // 23
    // Reached through a pointer that QueryInterface returned for iid_settings3. A cast from
    // ICoreWebView2Settings* would compile as well, but the runtime's object need not have a slot
    // 24.
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;  // 24
};

// The handlers this program implements: one Invoke each, in slot 3.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // `environment` may be used only when `result` is a success, and it needs an AddRef to outlive
    // the call. No virtual destructor may be added to these structs: it would take vtable slots of
    // its own.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;  // 3
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;  // 3
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;  // 3
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;  // 3
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // 3
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    // Called for requests that match a filter set with AddWebResourceRequestedFilter; registering
    // the handler alone brings no calls.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // 3
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;  // 3
};
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // Comes when a new document starts to load, before its scripts run; a move within the same
    // document, such as to a fragment, does not cause it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;  // 3
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;  // 3
};

// ICoreWebView2Environment {B96D755E-0319-4E92-A296-23436F46A1FC}.
struct ICoreWebView2Environment : IUnknown {
    // The returned HRESULT tells whether creation started; the controller or a later error arrives
    // in the handler. That call needs the thread's message loop, so waiting for it without pumping
    // messages would never end.
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    // `headers` is one string with a line for each header, and `reason_phrase` goes with the code,
    // as L"Not Found" with 404. The caller still has to release its own reference to the response
    // after passing it to put_Response.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

// ICoreWebView2Controller {4D00C0D1-9434-4EB6-8078-8697A560334F}.
struct ICoreWebView2Controller : IUnknown {
    WEBVIEW2_UNUSED_SLOT(get_IsVisible);                                              // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;                // 4
    WEBVIEW2_UNUSED_SLOT(get_Bounds);                                                 // 5
    // Takes the rectangle by value, in the parent's client coordinates. It holds edges, not a
    // size: a page filling a client area of 1220x760 gets {0, 0, 1220, 760}.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;                    // 6
    WEBVIEW2_UNUSED_SLOT(get_ZoomFactor);                                             // 7
    WEBVIEW2_UNUSED_SLOT(put_ZoomFactor);                                             // 8
    WEBVIEW2_UNUSED_SLOT(add_ZoomFactorChanged);                                      // 9
    WEBVIEW2_UNUSED_SLOT(remove_ZoomFactorChanged);                                   // 10
    WEBVIEW2_UNUSED_SLOT(SetBoundsAndZoomFactor);                                     // 11
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;                      // 12
    WEBVIEW2_UNUSED_SLOT(add_MoveFocusRequested);                                     // 13
    WEBVIEW2_UNUSED_SLOT(remove_MoveFocusRequested);                                  // 14
    WEBVIEW2_UNUSED_SLOT(add_GotFocus);                                               // 15
    WEBVIEW2_UNUSED_SLOT(remove_GotFocus);                                            // 16
    WEBVIEW2_UNUSED_SLOT(add_LostFocus);                                              // 17
    WEBVIEW2_UNUSED_SLOT(remove_LostFocus);                                           // 18
    WEBVIEW2_UNUSED_SLOT(add_AcceleratorKeyPressed);                                  // 19
    WEBVIEW2_UNUSED_SLOT(remove_AcceleratorKeyPressed);                               // 20
    WEBVIEW2_UNUSED_SLOT(get_ParentWindow);                                           // 21
    WEBVIEW2_UNUSED_SLOT(put_ParentWindow);                                           // 22
    WEBVIEW2_UNUSED_SLOT(NotifyParentWindowPositionChanged);                          // 23
    // Ends the page at a definite moment. Handlers that hold references back to their owner can
    // keep the counts above zero, so releasing the controller is no dependable end.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                    // 24
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;  // 25
};

// COREWEBVIEW2_COLOR.
struct Color {
    // The order is alpha, red, green, blue, unlike COLORREF, which has red in its low byte:
    // COLORREF 0x00332211 becomes {255, 0x11, 0x22, 0x33} when opaque. The bytes are passed as
    // they lie, so their order is part of the ABI.
    BYTE a, r, g, b;
};

// ICoreWebView2Controller2 {C979903E-D4CA-4228-92EB-47EE3FA96EAB}.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    WEBVIEW2_UNUSED_SLOT(get_DefaultBackgroundColor);                               // 26
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;  // 27
};

// ICoreWebView2 {76ECEACB-0462-4D94-AC83-423A6793775E}.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    WEBVIEW2_UNUSED_SLOT(get_Source);                                                      // 4
    // Starts the load and returns. Handlers and document-start scripts have to be in place earlier
    // to take part in the first document.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 5
    WEBVIEW2_UNUSED_SLOT(NavigateToString);                                                // 6
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventToken* token) = 0;  // 7
    WEBVIEW2_UNUSED_SLOT(remove_NavigationStarting);                                  // 8
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventToken* token) = 0;  // 9
    WEBVIEW2_UNUSED_SLOT(remove_ContentLoading);                                  // 10
    WEBVIEW2_UNUSED_SLOT(add_SourceChanged);                                      // 11
    WEBVIEW2_UNUSED_SLOT(remove_SourceChanged);                                   // 12
    WEBVIEW2_UNUSED_SLOT(add_HistoryChanged);                                     // 13
    WEBVIEW2_UNUSED_SLOT(remove_HistoryChanged);                                  // 14
    WEBVIEW2_UNUSED_SLOT(add_NavigationCompleted);                                // 15
    WEBVIEW2_UNUSED_SLOT(remove_NavigationCompleted);                             // 16
    WEBVIEW2_UNUSED_SLOT(add_FrameNavigationStarting);                            // 17
    WEBVIEW2_UNUSED_SLOT(remove_FrameNavigationStarting);                         // 18
    WEBVIEW2_UNUSED_SLOT(add_FrameNavigationCompleted);                           // 19
    WEBVIEW2_UNUSED_SLOT(remove_FrameNavigationCompleted);                        // 20
    WEBVIEW2_UNUSED_SLOT(add_ScriptDialogOpening);                                // 21
    WEBVIEW2_UNUSED_SLOT(remove_ScriptDialogOpening);                             // 22
    WEBVIEW2_UNUSED_SLOT(add_PermissionRequested);                                // 23
    WEBVIEW2_UNUSED_SLOT(remove_PermissionRequested);                             // 24
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventToken* token) = 0;  // 25
    WEBVIEW2_UNUSED_SLOT(remove_ProcessFailed);                                  // 26
    // Registration is finished when the handler is invoked, not when this returns. A document
    // started in between may run without the script, so a first Navigate that needs it has to wait
    // for the handler, as `done` in WebEngine::add_document_start_script implies.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
    WEBVIEW2_UNUSED_SLOT(RemoveScriptToExecuteOnDocumentCreated);                                        // 28
    WEBVIEW2_UNUSED_SLOT(ExecuteScript);                                                                 // 29
    WEBVIEW2_UNUSED_SLOT(CapturePreview);                                                                // 30
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                                                      // 31
    // The text must be valid JSON, or the call fails. It is UTF-16 here, while
    // WebEngine::post_json takes chars, so it has to be converted on the way.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;                            // 32
    WEBVIEW2_UNUSED_SLOT(PostWebMessageAsString);                                                        // 33
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventToken* token) = 0;  // 34
    WEBVIEW2_UNUSED_SLOT(remove_WebMessageReceived);                                  // 35
    WEBVIEW2_UNUSED_SLOT(CallDevToolsProtocolMethod);                                 // 36
    WEBVIEW2_UNUSED_SLOT(get_BrowserProcessId);                                       // 37
    WEBVIEW2_UNUSED_SLOT(get_CanGoBack);                                              // 38
    WEBVIEW2_UNUSED_SLOT(get_CanGoForward);                                           // 39
    WEBVIEW2_UNUSED_SLOT(GoBack);                                                     // 40
    WEBVIEW2_UNUSED_SLOT(GoForward);                                                  // 41
    WEBVIEW2_UNUSED_SLOT(GetDevToolsProtocolEventReceiver);                           // 42
    WEBVIEW2_UNUSED_SLOT(Stop);                                                       // 43
    // Nine placeholders, 35 to 43, carry the count from add_WebMessageReceived to here. With one
    // of them lost, this entry would move to slot 43 and a call to it would reach Stop.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventToken* token) = 0;  // 44
    WEBVIEW2_UNUSED_SLOT(remove_NewWindowRequested);                                  // 45
    WEBVIEW2_UNUSED_SLOT(add_DocumentTitleChanged);                                   // 46
    WEBVIEW2_UNUSED_SLOT(remove_DocumentTitleChanged);                                // 47
    WEBVIEW2_UNUSED_SLOT(get_DocumentTitle);                                          // 48
    WEBVIEW2_UNUSED_SLOT(AddHostObjectToScript);                                      // 49
    WEBVIEW2_UNUSED_SLOT(RemoveHostObjectFromScript);                                 // 50
    WEBVIEW2_UNUSED_SLOT(OpenDevToolsWindow);                                         // 51
    WEBVIEW2_UNUSED_SLOT(add_ContainsFullScreenElementChanged);                       // 52
    WEBVIEW2_UNUSED_SLOT(remove_ContainsFullScreenElementChanged);                    // 53
    WEBVIEW2_UNUSED_SLOT(get_ContainsFullScreenElement);                              // 54
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventToken* token) = 0;                       // 55
    WEBVIEW2_UNUSED_SLOT(remove_WebResourceRequested);                                                       // 56
    // The highest slot called, at byte 57 * 8 = 456 in a 64-bit build. `uri` takes * as a
    // wildcard, and web_resource_context_all leaves the kind of resource open.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;  // 57
};

#undef WEBVIEW2_UNUSED_SLOT

// The loader's documented entry point (WebView2Loader.dll).
using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
                                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The installed runtime's own entry point (EmbeddedBrowserWebView.dll), which
// the loader calls: check for a running instance, runtime kind (0: the
// installed Evergreen runtime), user data folder, options, handler.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder,
                                                              IUnknown* options,
                                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace tarnwick::webview2
