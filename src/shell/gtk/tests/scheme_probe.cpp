// Loads the stored page in a web view through the page scheme and has the
// page fetch every stored asset back: each must arrive whole (length and
// FNV-1a hash) with its content type, and an unknown path must be a 404.
// Prints what differed; exit status 0 when nothing did. Needs a display.

#include "shell/gtk/page_scheme.h"
#include "shell/stored_files.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::uint32_t fnv1a(const std::string& bytes) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

// [[path, content type, length, hash], ...] for the script below.
std::string expected_assets() {
    std::string list = "[";
    for (const auto& file : tarnwick::shell::page_assets()) {
        const auto bytes = tarnwick::shell::inflate_stored_file(file);
        if (!bytes) continue;
        list += "[\"" + std::string(file.path) + "\",\"" + file.content_type + "\"," + std::to_string(bytes->size()) + "," +
                std::to_string(fnv1a(*bytes)) + "],";
    }
    return list + "]";
}

const char* probe_script = R"JS(
const fnv1a = (bytes) => {
  let hash = 2166136261;
  for (const b of bytes) hash = Math.imul(hash ^ b, 16777619) >>> 0;
  return hash;
};
async function probe(expected) {
  const problems = [];
  for (const [path, type, length, hash] of expected) {
    const response = await fetch(path);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (response.status !== 200) problems.push(`${path}: status ${response.status}`);
    if (response.headers.get('content-type') !== type)
      problems.push(`${path}: type ${response.headers.get('content-type')}, expected ${type}`);
    if (bytes.length !== length || fnv1a(bytes) !== hash)
      problems.push(`${path}: ${bytes.length} bytes, hash ${fnv1a(bytes)}; expected ${length}, ${hash}`);
  }
  const missing = await fetch('/assets/no-such-file.js');
  if (missing.status !== 404) problems.push(`unknown path: status ${missing.status}`);
  const root = await fetch('/');
  if (!(await root.text()).includes('<div id="app">')) problems.push('/ is not the document');
  return problems.length ? problems.join('\n') : 'ok';
}
window.addEventListener('load', () => probe(EXPECTED).then(
  (text) => window.webkit.messageHandlers.probe.postMessage(text),
  (error) => window.webkit.messageHandlers.probe.postMessage('probe failed: ' + error)));
)JS";

int outcome = 2;

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    outcome = std::string(text) == "ok" ? 0 : 1;
    std::printf("%s\n", text);
    g_free(text);
    gtk_main_quit();
}

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "scheme_probe: cannot open display\n");
        return 2;
    }
    tarnwick::shell::register_page_scheme(webkit_web_context_get_default());
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = probe_script;
    script.replace(script.find("EXPECTED"), 8, expected_assets());
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_result), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "probe");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tarnwick://localhost/index.html");
    gtk_widget_show_all(window);
    g_timeout_add_seconds(
        60,
        [](gpointer) -> gboolean {
            std::fprintf(stderr, "scheme_probe: no answer from the page within 60 s\n");
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return outcome;
}
