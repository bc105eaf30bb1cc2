#include "shell/gtk/main_window.h"

#include "shell/identity.h"
#include "shell/gtk/invoke_bridge.h"
#include "shell/page_address.h"
#include "shell/gtk/page_scheme.h"
#include "shell/software_gl.h"
#include "shell/stored_files.h"
#include "platform/platform.h"

#include <webkit2/webkit2.h>

namespace tarnwick::shell {
namespace {

bool is_own_page(const char* uri) { return uri && is_on_origin(uri, origin_of(start_address)); }

// The window stays on the console's own origin and opens no other windows
// (the invoke bridge answers only that origin's top-level document).
gboolean keep_to_own_page(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (is_own_page(webkit_uri_request_get_uri(request))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void set_window_icon(GtkWindow* window) {
    const StoredFile* file = find_stored_file(icon_files(), "/128x128.png");
    if (!file) return;
    std::optional<std::string> png = inflate_stored_file(*file);
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

void make_background_transparent(GtkWidget* window, WebKitWebView* view) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

std::optional<std::vector<std::string>> dri_entry_names() {
    auto listed = platform::list_folder("/dev/dri");
    if (!listed) return std::nullopt;
    std::vector<std::string> names;
    for (const std::filesystem::path& entry : listed.value()) names.push_back(entry.filename().string());
    return names;
}

// WebKit composites the page's layers with OpenGL even when GL runs on the
// CPU (Mesa's llvmpipe, as under Xvfb or on a machine without a GPU): then
// every repaint of a large layer (a view taller than the window, the
// blurred shell) costs a second or more of CPU. Painted straight into the
// window instead, the page costs a fraction and looks the same. The page
// learns of it through the class "software-paint" on its root element, to
// leave out what would keep this path repainting (fading scrollbars).
void paint_without_compositing_on_cpu_gl(WebKitWebView* view, const Context& context) {
    if (!gl_runs_on_cpu(context.env, dri_entry_names())) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserScript* mark =
        webkit_user_script_new("document.documentElement.classList.add('software-paint');", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), mark);
    webkit_user_script_unref(mark);
}

WebKitWebView* create_web_view(const Context* context, CommandRunner* worker) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    register_page_scheme(webkit_web_context_get_default());
    // The view takes its own reference on the content manager.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    paint_without_compositing_on_cpu_gl(view, *context);
    install_invoke_bridge(view, context, worker);
    g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_own_page), nullptr);
    return view;
}

}  // namespace

GtkWidget* create_main_window(const Context* context, CommandRunner* worker) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, "main");
    gtk_window_set_title(GTK_WINDOW(window), product_name);
    gtk_window_set_role(GTK_WINDOW(window), "main");
    gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
    GdkGeometry minimum = {};
    minimum.min_width = window_min_width;
    minimum.min_height = window_min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
    set_window_icon(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebView* view = create_web_view(context, worker);
    make_background_transparent(window, view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, start_address);

    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return window;
}

}  // namespace tarnwick::shell
