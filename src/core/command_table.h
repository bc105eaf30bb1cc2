#pragma once
// The table of commands that run_command dispatches on. Adding a command is
// one entry here plus its body in a file of its own.

#include <span>
#include <string_view>

#include "core/arguments.h"
#include "core/commands.h"
#include "core/json.h"

namespace tarnwick {

// Decodes its arguments (refusing with an error answer) and runs its body.
using CommandRun = CommandAnswer (*)(const Context& context, Arguments& arguments);

struct CommandEntry {
    std::string_view name;  // matched exactly, case-sensitive
    CommandRun run;
    // The argument object it takes, as the cli's help shows it; empty for none.
    std::string_view arguments = {};
};

std::span<const CommandEntry> command_table();

// The answers a command gives: a JSON result, or an error string.
CommandAnswer json_answer(const Json& value);
CommandAnswer error_answer(std::string text);

}  // namespace tarnwick
