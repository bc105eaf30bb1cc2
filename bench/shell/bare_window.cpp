// The floor for the window benchmarks: a bare WebKitGTK window that serves
// the same page from a custom scheme (read from disk) and, once the document
// is parsed, sends GET /health to 127.0.0.1:45678 from the native side.
//
//   bare_window PAGE_FOLDER
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

static std::string page_folder;

static void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/") path = "/index.html";
    gchar* data = nullptr;
    gsize size = 0;
    g_file_get_contents((page_folder + path).c_str(), &data, &size, nullptr);
    GInputStream* stream = g_memory_input_stream_new_from_data(data, data ? size : 0, g_free);
    const char* type = g_str_has_suffix(path.c_str(), ".js")    ? "text/javascript"
                       : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                       : g_str_has_suffix(path.c_str(), ".png") ? "image/png"
                                                                : "text/html";
    webkit_uri_scheme_request_finish(request, stream, data ? size : 0, type);
    g_object_unref(stream);
}

static void send_health(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(45678);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:45678\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!write(fd, request, sizeof request - 1);
    }
    close(fd);
}

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 101;
    page_folder = argv[1];
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "tarnwick", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "tarnwick");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new("document.addEventListener('DOMContentLoaded', () => window.webkit.messageHandlers.health.postMessage(0));",
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    g_signal_connect(content, "script-message-received::health", G_CALLBACK(send_health), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "health");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1220, 760);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tarnwick://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
