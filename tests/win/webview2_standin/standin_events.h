#pragma once
// The request, the response and the event arguments the stand-in hands to
// the window's handlers, each recording what the handlers did with it.

#include <string>

#include "standin_object.h"
#include "webview2_interfaces.h"

namespace standin {

// Fills a slot that should stay uncalled: STANDIN_UNUSED(ICoreWebView2WebResourceRequest, put_Uri)
// reports "ICoreWebView2WebResourceRequest::put_Uri" and returns E_NOTIMPL. Because of override,
// it compiles only where the interface declares that slot without parameters. The slot's place in
// the vtable comes from the interface, not from the order of the lines in these classes.
#define STANDIN_UNUSED(interface, name) \
    HRESULT STDMETHODCALLTYPE name() override { return unexpected_slot(#interface "::" #name); }

// A read-only request: the uri is fixed when it is built and the method is reported as GET
// whatever the uri.
class Request final : public Object<ICoreWebView2WebResourceRequest, iid_resource_request> {
public:
    explicit Request(std::wstring uri) : Object("WebResourceRequest"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    STANDIN_UNUSED(ICoreWebView2WebResourceRequest, put_Uri)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    STANDIN_UNUSED(ICoreWebView2WebResourceRequest, put_Method)
    STANDIN_UNUSED(ICoreWebView2WebResourceRequest, get_Content)
    STANDIN_UNUSED(ICoreWebView2WebResourceRequest, put_Content)
    STANDIN_UNUSED(ICoreWebView2WebResourceRequest, get_Headers)

private:
    std::wstring uri_;
};

// The answer a handler gives to a request. Status, reason and content can be replaced after
// construction, but the headers stay as first given.
class Response final : public Object<ICoreWebView2WebResourceResponse, iid_resource_response> {
public:
    Response(IStream* content, int status, std::wstring reason, std::wstring headers);
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    STANDIN_UNUSED(ICoreWebView2WebResourceResponse, get_Headers)
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

    // The answer as the page would get it; the body is read from the stream
    // from where it stands, as the browser reads it.
    nlohmann::json describe() const;

private:
    // May be null, for a response without a body; otherwise a counted reference that keeps the
    // stream alive until describe reads it.
    Ref<IStream> content_;
    int status_;
    std::wstring reason_;
    // Kept as one block of text; only describe gives it out, since the get_Headers slot is unused.
    std::wstring headers_;
};

// Pairs a request with the response the handler may put on it. The response starts out null and
// stays so if the handler leaves the request alone.
class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs, iid_resource_requested_args> {
public:
    ResourceRequestedArgs(std::wstring uri, int context);
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    STANDIN_UNUSED(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral)
    HRESULT STDMETHODCALLTYPE get_ResourceContext(int* context) override;

    // Borrowed, with no reference added: the pointer holds only while these arguments live and no
    // other response is put.
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

private:
    Ref<Request> request_;
    Ref<ICoreWebView2WebResourceResponse> response_;
    // Handed to the handler just as it was given to the constructor, with no check of its range.
    int context_;
};

// Source and message are fixed at construction. The message is passed on as JSON text without
// being parsed here, so whoever builds this must supply valid JSON.
class MessageReceivedArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs, iid_message_received_args> {
public:
    MessageReceivedArgs(std::wstring source, std::wstring json)
        : Object("WebMessageReceivedEventArgs"), source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
    STANDIN_UNUSED(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString)

private:
    std::wstring source_;
    std::wstring json_;
};

// Lets a handler veto a navigation: put_Cancel sets the flag, and cancelled() gives the outcome
// once the handlers have run.
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs, iid_navigation_starting_args> {
public:
    NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
        : Object("NavigationStartingEventArgs"), uri_(std::move(uri)), user_initiated_(user_initiated), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override;
    STANDIN_UNUSED(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

    bool cancelled() const { return cancel_; }

private:
    std::wstring uri_;
    bool user_initiated_;
    UINT64 id_;
    // Starts false, so a navigation goes ahead unless a handler cancels it; with several calls the
    // last one wins.
    bool cancel_ = false;
};

// Records two separate decisions, whether the request was handled and whether a view was supplied
// for it. Setting one does not change the other.
class NewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs, iid_new_window_requested_args> {
public:
    explicit NewWindowRequestedArgs(std::wstring uri) : Object("NewWindowRequestedEventArgs"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override;
    STANDIN_UNUSED(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral)
    STANDIN_UNUSED(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures)

    bool handled() const { return handled_; }
    // Goes by the pointer now held, so putting a null window after a real one makes this false
    // again.
    bool new_window_given() const { return static_cast<bool>(new_window_); }

private:
    std::wstring uri_;
    bool handled_ = false;
    Ref<ICoreWebView2> new_window_;
};

// Carries the failure kind as a bare int, unchanged, so a test can also send a value the window
// does not know.
class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs, iid_process_failed_args> {
public:
    explicit ProcessFailedArgs(int kind) : Object("ProcessFailedEventArgs"), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override;

private:
    int kind_;
};

// Gives the handler the id of the navigation it belongs to, and says that the page is not an error
// page.
class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs, iid_content_loading_args> {
public:
    explicit ContentLoadingArgs(UINT64 navigation) : Object("ContentLoadingEventArgs"), navigation_(navigation) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
    UINT64 navigation_;
};

}  // namespace standin
