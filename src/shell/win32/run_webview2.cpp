// tarnwick.exe's run operation: the window with WebView2 in it. The runtime
// is looked for first, so a machine without one gets the reason and no
// empty window.

#include "shell/app.h"
#include "shell/win32/app.h"
#include "shell/win32/webview2_creation.h"
#include "shell/win32/webview2_runtime.h"

namespace tarnwick::shell {

std::optional<std::string> run() {
    Result<win32::EnvironmentEntry> entry = win32::find_webview2_entry();
    if (!entry) return entry.error();
    return win32::run_app([&entry](HWND parent, win32::EngineEvents events, std::function<void(win32::EngineOutcome)> done) {
        win32::create_webview2_engine(entry.value(), parent, std::move(events), std::move(done));
    });
}

}  // namespace tarnwick::shell
