// The window as it was before its command worker: every command runs on the
// UI thread. The responsiveness benchmark's baseline, built only here.

#include "shell/app.h"

#include <cstdio>

int main() {
    if (auto error = tarnwick::shell::run(tarnwick::shell::CommandThread::ui_thread)) {
        std::fprintf(stderr, "error while running Tarnwick: %s\n", error->c_str());
        return 101;
    }
    return 0;
}
