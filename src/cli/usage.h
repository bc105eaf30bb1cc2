#pragma once
// What `tarnwick-cli --help` and `--version` print.

#include <string>

namespace tarnwick::cli {

// The usage line, what the program does and every command of the command
// table with the argument object it takes.
std::string help_text();

// "tarnwick-cli" and the version, one line.
std::string version_text();

}  // namespace tarnwick::cli
