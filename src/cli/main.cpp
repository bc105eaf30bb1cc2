// tarnwick-cli COMMAND [JSON-ARGS]: runs one command through the same handler
// as the window, with the real environment and the real daemon address.
// The JSON answer goes to stdout (exit 0), an error string to stderr (exit 1).
// `--help` and `--version` print to stdout and exit 0.

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/usage.h"
#include "core/commands.h"

namespace {

int print(std::FILE* out, std::string_view text, int exit_code) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h") return print(stdout, tarnwick::cli::help_text(), 0);
        if (option == "--version") return print(stdout, tarnwick::cli::version_text(), 0);
    }
    if (argc < 2 || argc > 3) {
        return print(stderr, "usage: tarnwick-cli COMMAND [JSON-ARGS]\n(tarnwick-cli --help lists the commands)\n", 1);
    }
    const std::string_view arguments = argc == 3 ? std::string_view(argv[2]) : std::string_view("{}");
    const tarnwick::CommandAnswer answer = tarnwick::run_command(tarnwick::system_context(), argv[1], arguments);
    return print(answer.ok ? stdout : stderr, answer.text + "\n", answer.ok ? 0 : 1);
}
