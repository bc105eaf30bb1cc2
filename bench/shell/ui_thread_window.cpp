// The window as it was before its command worker: every command runs on the
// UI thread. The responsiveness benchmark's baseline, built only here.

#include "core/commands.h"
#include "shell/gtk/run_window.h"
#include "shell/tests/inline_runner.h"

#include <cstdio>

int main() {
    const tarnwick::Context context = tarnwick::system_context();
    tarnwick::shell::test::InlineRunner on_ui_thread;
    if (auto error = tarnwick::shell::gtk::run_window(context, on_ui_thread)) {
        std::fprintf(stderr, "error while running Tarnwick: %s\n", error->c_str());
        return 101;
    }
    return 0;
}
