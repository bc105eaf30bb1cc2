// Drives the invoke bridge from a page in a real web view against the real
// command table (with no daemon behind it) and checks what the page gets:
// parsed results, error strings as the rejection value, argument refusals,
// a bridge object the page cannot replace, and no answer to a frame, to a
// page script posting to the handler directly, or (with an origin given as
// its argument) to a page of another origin. Prints the failures; exit 0
// when there are none. Needs a display.

#include "core/commands.h"
#include "shell/gtk/invoke_bridge.h"
#include "shell/gtk/main_context_post.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

const char* probe_page = R"HTML(<!doctype html><html><body><script>
const bridge = window.__TARNWICK__;
const problems = [];
const check = (ok, what) => { if (!ok) problems.push(what); };
const rejection = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
(async () => {
  check(typeof bridge === 'object' && typeof bridge.invoke === 'function', 'no bridge before the page script');
  if (location.protocol !== 'tarnwick:') {
    const away = await rejection(bridge.invoke('app_status', {}));
    check(away.rejected && String(away.rejected).includes('only the console'), 'another origin: ' + JSON.stringify(away));
    return;
  }
  window.__TARNWICK__ = null;
  check(window.__TARNWICK__ === bridge, 'the page replaced the bridge');

  const status = await bridge.invoke('app_status', {});
  check(status && status.lastError === null && status.daemonReachable === false, 'app_status: ' + JSON.stringify(status));
  const bare = await rejection(bridge.invoke('list_projects'));
  check(Array.isArray(bare.resolved), 'list_projects without arguments: ' + JSON.stringify(bare));

  const unknown = await rejection(bridge.invoke('App_Status', {}));
  check(unknown.rejected === 'Command App_Status not found', 'unknown command: ' + JSON.stringify(unknown));
  const refused = await rejection(bridge.invoke('set_autostart', { enabled: 'true' }));
  check(typeof refused.rejected === 'string' && refused.rejected.includes('enabled'),
        'refused argument: ' + JSON.stringify(refused));
  const rpc = await rejection(bridge.invoke('daemon_rpc', { messageType: 'git:githubStatus', placeId: 'p', payload: null }));
  check(typeof rpc.rejected === 'string' && rpc.rejected.length > 0, 'daemon_rpc with no daemon: ' + JSON.stringify(rpc));
  const cyclic = {};
  cyclic.self = cyclic;
  const unsendable = await rejection(bridge.invoke('app_status', cyclic));
  check(typeof unsendable.rejected === 'string', 'cyclic arguments: ' + JSON.stringify(unsendable));

  // Only the bridge script's own messages are answered: a page script or a
  // frame that posts to the handler directly gets no command run.
  const direct = await rejection(window.webkit.messageHandlers.tarnwick.postMessage(
    '{"id":1,"command":"install_bridge_plugin","args":{}}'));
  check(direct.rejected && String(direct.rejected).includes('only the console'), 'a direct post: ' + JSON.stringify(direct));
  const frame = document.createElement('iframe');
  frame.srcdoc = '<p>frame</p>';
  await new Promise((loaded) => { frame.onload = loaded; document.body.append(frame); });
  const handler = frame.contentWindow.webkit.messageHandlers.tarnwick;
  for (const message of [['', '{"id":1,"command":"app_status"}'], '{"id":1,"command":"app_status"}']) {
    const framed = await rejection(handler.postMessage(message));
    check(framed.rejected && String(framed.rejected).includes('only the console'), 'a frame: ' + JSON.stringify(framed));
  }
  check(typeof frame.contentWindow.__TARNWICK__ === 'undefined', 'the frame got a bridge of its own');

  const action = await bridge.invoke('install_bridge_plugin', {});
  check(action.success === true && action.status.bridgePluginInstalled === true, 'install: ' + JSON.stringify(action));
})().then(
  () => window.webkit.messageHandlers.probe.postMessage(problems.length ? problems.join('\n') : 'ok'),
  (error) => window.webkit.messageHandlers.probe.postMessage('probe failed: ' + error));
</script></body></html>)HTML";

int outcome = 2;

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    outcome = std::string(text) == "ok" ? 0 : 1;
    std::printf("%s\n", text);
    g_free(text);
    gtk_main_quit();
}

// A loopback port with nothing listening, so daemon requests are refused.
std::uint16_t closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bridge_probe: cannot open display\n");
        return 2;
    }
    char folder_template[] = "/tmp/tarnwick-bridge-probe-XXXXXX";
    const std::string home = mkdtemp(folder_template);
    tarnwick::Context context = tarnwick::system_context();
    context.env = [home](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") return home + "/Local";
        if (name == "APPDATA") return home + "/Roaming";
        return std::nullopt;
    };
    context.daemon_port = closed_port();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    tarnwick::shell::CommandWorker worker(tarnwick::shell::post_to_main_context);
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_result), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "probe");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    tarnwick::shell::install_invoke_bridge(WEBKIT_WEB_VIEW(view), &context, &worker);
    gtk_container_add(GTK_CONTAINER(window), view);
    // The console's own origin, or another one when the probe is asked to
    // check that another origin's page gets no answers.
    const char* origin = argc > 1 ? argv[1] : "tarnwick://localhost/";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), probe_page, origin);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(
        60,
        [](gpointer) -> gboolean {
            std::fprintf(stderr, "bridge_probe: no answer from the page within 60 s\n");
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    std::system(("rm -rf '" + home + "'").c_str());
    return outcome;
}
