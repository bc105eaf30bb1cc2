// tarnwick-cli COMMAND [JSON-ARGS | -]: runs one command through the same
// handler as the window, with the real environment and the real daemon
// address. "-" reads JSON-ARGS from standard input, so that a secret (the API
// key of save_ai_config) stays out of process lists and shell history.
// The JSON answer goes to stdout (exit 0), an error string to stderr (exit 1).
// `--help` and `--version` print to stdout and exit 0.

#include <cstdio>
#include <optional>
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

// More than any command's arguments need.
constexpr std::size_t stdin_limit = std::size_t{1} << 20;

// All of standard input, or nullopt past the limit or on a read error.
std::optional<std::string> read_standard_input() {
    std::string text;
    char buffer[16384];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin)) {
        if (got > stdin_limit - text.size()) return std::nullopt;
        text.append(buffer, got);
    }
    if (std::ferror(stdin)) return std::nullopt;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h") return print(stdout, tarnwick::cli::help_text(), 0);
        if (option == "--version") return print(stdout, tarnwick::cli::version_text(), 0);
    }
    if (argc < 2 || argc > 3) {
        return print(stderr, "usage: tarnwick-cli COMMAND [JSON-ARGS | -]\n(tarnwick-cli --help lists the commands)\n", 1);
    }
    std::string arguments = argc == 3 ? std::string(argv[2]) : std::string("{}");
    if (arguments == "-") {
        auto read = read_standard_input();
        if (!read) return print(stderr, "could not read JSON-ARGS from standard input (at most 1 MiB)\n", 1);
        arguments = std::move(*read);
    }
    const tarnwick::CommandAnswer answer = tarnwick::run_command(tarnwick::system_context(), argv[1], arguments);
    // The answer can run to a hundred megabytes: written as it is, then the
    // line end, rather than copied to append one.
    std::FILE* out = answer.ok ? stdout : stderr;
    std::fwrite(answer.text.data(), 1, answer.text.size(), out);
    return print(out, "\n", answer.ok ? 0 : 1);
}
