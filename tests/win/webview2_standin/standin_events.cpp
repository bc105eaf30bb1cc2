#include "standin_events.h"

#include <vector>

namespace standin {
namespace {

HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_text(text);
    // Empty text still gets an allocated, terminated copy, so a null here means only that the
    // allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// T is deduced from both arguments, which must agree exactly; callers holding a bool therefore
// name BOOL themselves.
template <class T>
HRESULT give(T value, T* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// Two lowercase digits a byte, high half first: the bytes of "Hi", 0x48 and 0x69, give "4869". The
// loop variable is unsigned because a negative char would index before the table.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string read_all(IStream* stream) {
    std::string bytes;
    if (!stream) return bytes;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ULONG got = 0;
        const HRESULT result = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
        // Appended before the result is checked, so bytes delivered along with a failure are kept.
        // A read of zero bytes marks the end of the stream.
        bytes.append(buffer.data(), got);
        if (FAILED(result) || got == 0) break;
    }
    return bytes;
}

}  // namespace

HRESULT Request::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }
HRESULT Request::get_Method(LPWSTR* method) { return give_text(L"GET", method); }

Response::Response(IStream* content, int status, std::wstring reason, std::wstring headers)
    : Object("WebResourceResponse"), content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}

HRESULT Response::get_Content(IStream** content) { return give(content_.share(), content); }
HRESULT Response::put_Content(IStream* content) {
    // The new stream is counted before the old one is released, so putting back the stream already
    // held does not destroy it.
    content_ = Ref<IStream>(content);
    return S_OK;
}
HRESULT Response::get_StatusCode(int* status) { return give(status_, status); }
HRESULT Response::put_StatusCode(int status) {
    status_ = status;
    return S_OK;
}
HRESULT Response::get_ReasonPhrase(LPWSTR* reason) { return give_text(reason_, reason); }
HRESULT Response::put_ReasonPhrase(LPCWSTR reason) {
    // A null reason is stored as empty text, since a std::wstring cannot be built from a null
    // pointer.
    reason_ = reason ? reason : L"";
    return S_OK;
}

nlohmann::json Response::describe() const {
    // Reading moves the stream's position, so a second call finds no bytes unless the stream is
    // rewound. has_content tells a missing stream from an empty one, as both give a body_size of
    // 0.
    const std::string body = read_all(content_.get());
    return {{"status", status_},        {"reason", utf8(reason_)}, {"headers", utf8(headers_)},
            {"body_size", body.size()}, {"body_hex", hex(body)},   {"has_content", static_cast<bool>(content_)}};
}

// A new object already counts one reference, which adopt takes over. Ref's counting constructor
// would make it two, and the request would never be destroyed.
ResourceRequestedArgs::ResourceRequestedArgs(std::wstring uri, int context)
    : Object("WebResourceRequestedEventArgs"), request_(Ref<Request>::adopt(new Request(std::move(uri)))), context_(context) {}

HRESULT ResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    // share() adds the reference that the caller must release. The cast gives both arguments of
    // give the same type, as Request* and the interface pointer would not match.
    return give(static_cast<ICoreWebView2WebResourceRequest*>(request_.share()), request);
}
HRESULT ResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) { return give(response_.share(), response); }
HRESULT ResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    response_ = Ref<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
}
HRESULT ResourceRequestedArgs::get_ResourceContext(int* context) { return give(context_, context); }

HRESULT MessageReceivedArgs::get_Source(LPWSTR* source) { return give_text(source_, source); }
HRESULT MessageReceivedArgs::get_WebMessageAsJson(LPWSTR* json) { return give_text(json_, json); }

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* user) { return give<BOOL>(user_initiated_, user); }
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* redirected) { return give<BOOL>(FALSE, redirected); }
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) { return give<BOOL>(cancel_, cancel); }
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
    // Any nonzero BOOL is stored as true, so a handler that puts 5 reads back 1.
    cancel_ = cancel != FALSE;
    return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) { return give(id_, id); }

HRESULT NewWindowRequestedArgs::get_Uri(LPWSTR* uri) { return give_text(uri_, uri); }
HRESULT NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* window) {
    // Takes a counted reference of its own, so the window's view stays alive as long as these
    // arguments do.
    new_window_ = Ref<ICoreWebView2>(window);
    return S_OK;
}
HRESULT NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** window) { return give(new_window_.share(), window); }
HRESULT NewWindowRequestedArgs::put_Handled(BOOL handled) {
    handled_ = handled != FALSE;
    return S_OK;
}
HRESULT NewWindowRequestedArgs::get_Handled(BOOL* handled) { return give<BOOL>(handled_, handled); }
HRESULT NewWindowRequestedArgs::get_IsUserInitiated(BOOL* user) { return give<BOOL>(TRUE, user); }

HRESULT ProcessFailedArgs::get_ProcessFailedKind(int* kind) { return give(kind_, kind); }

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* error_page) { return give<BOOL>(FALSE, error_page); }
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) { return give(navigation_, id); }

}  // namespace standin
