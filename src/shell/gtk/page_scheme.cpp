#include "shell/gtk/page_scheme.h"

#include "shell/identity.h"
#include "shell/page_response.h"
#include "shell/stored_files.h"

#include <string>

namespace tarnwick::shell {
namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const char* content_type, const std::string& body) {
    // Copied byte for byte: images hold NUL bytes.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // Also as a header, so the page's own requests see the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_stored_page(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const PageResponse response = answer_page_request(page_assets(), path ? path : "/");
    finish_with(request, response.status, response.content_type.c_str(), response.body);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, page_scheme, serve_stored_page, nullptr, nullptr);
    // The page's module script and style sheet carry `crossorigin`, which
    // makes WebKit fetch them in CORS mode from our own scheme.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}  // namespace tarnwick::shell
