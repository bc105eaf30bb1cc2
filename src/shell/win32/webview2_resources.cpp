/*
 * Builds a WebView2 response from a PageResponse and attaches it to the event arguments of the
 * request.
 */
#include "shell/win32/webview2_resources.h"

#include <shlwapi.h>

#include "platform/win32_text.h"
#include "shell/win32/com_ref.h"

namespace tarnwick::shell::win32 {
namespace {

using namespace webview2;

ComRef<IStream> memory_stream(const std::string& bytes) {
    ComRef<IStream> stream;
    // SHCreateMemStream copies the bytes, so the stream does not depend on the string afterwards.
    // It returns a reference the caller owns, which is stored through put without adding another.
    IStream* created = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    *stream.put() = created;
    return stream;
}

}  // namespace

void answer_resource(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, const PageResponse& answer) {
    const std::wstring reason = platform::win32::wtf8_to_wide(answer.reason);
    const std::wstring headers = platform::win32::wtf8_to_wide("Content-Type: " + answer.content_type);
    ComRef<ICoreWebView2WebResourceResponse> response;
    ComRef<IStream> body = memory_stream(answer.body);
    // If the response cannot be created, none is set and the request proceeds unanswered.
    if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), answer.status, reason.c_str(), headers.c_str(), response.put()))) {
        args->put_Response(response.get());
    }
}

}  // namespace tarnwick::shell::win32
