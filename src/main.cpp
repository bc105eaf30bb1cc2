// Process entry of the Tarnwick window: exit 0 when the operator closes the
// window, 101 when the shell cannot start (after the operator has seen why).

#include "shell/app.h"

#include <cstdio>
#include <string>

int main() {
    if (auto error = tarnwick::shell::run()) {
        const std::string message = "error while running Tarnwick: " + *error;
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        tarnwick::shell::show_start_failure(message);
        return 101;
    }
    return 0;
}
