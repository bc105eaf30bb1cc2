#include "cli/usage.h"

#include <algorithm>
#include <cstddef>

#include "core/command_table.h"

namespace tarnwick::cli {
namespace {

constexpr std::string_view help_head =
    "usage: tarnwick-cli COMMAND [JSON-ARGS | -]\n"
    "       tarnwick-cli --help | --version\n"
    "\n"
    "Runs one Tarnwick command, as the console window does, against the daemon on\n"
    "127.0.0.1:45678 and the folders named by LOCALAPPDATA, APPDATA and HOME.\n"
    "Prints the JSON answer on standard output and exits 0, or the error on\n"
    "standard error and exits 1. JSON-ARGS is one JSON object; it defaults to {}.\n"
    "With - in its place the object is read from standard input: pass the API key\n"
    "of save_ai_config that way, as command-line arguments show in process lists\n"
    "and shell history:  tarnwick-cli save_ai_config - < ai-config.json\n"
    "\n"
    "Commands and their JSON-ARGS:\n";

std::size_t widest_name() {
    std::size_t width = 0;
    for (const CommandEntry& entry : command_table()) width = std::max(width, entry.name.size());
    return width;
}

}  // namespace

std::string help_text() {
    std::string text(help_head);
    const std::size_t width = widest_name();
    for (const CommandEntry& entry : command_table()) {
        text += "  ";
        text += entry.name;
        if (!entry.arguments.empty()) {
            text.append(width - entry.name.size() + 2, ' ');
            text += entry.arguments;
        }
        text += '\n';
    }
    return text;
}

std::string version_text() { return std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n"; }

}  // namespace tarnwick::cli
