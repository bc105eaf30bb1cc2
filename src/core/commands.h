#pragma once
// The one command handler shared by the window and tarnwick-cli.

#include <string>
#include <string_view>

#include "core/context.h"

namespace tarnwick {

// A command's one answer: its JSON result text when ok, else the error string.
struct CommandAnswer {
    bool ok = false;
    std::string text;
};

// Runs one command by name with its JSON argument object (as text).
CommandAnswer run_command(const Context& context, std::string_view command, std::string_view args_json);

}  // namespace tarnwick
