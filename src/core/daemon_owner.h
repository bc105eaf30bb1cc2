#pragma once
// The API key and the GitHub device login go only to a daemon that runs as
// the user of this console: any local program, another user's too, may bind
// the daemon's port first when the daemon is not running.

#include <string_view>

#include "core/context.h"
#include "platform/result.h"

namespace tarnwick {

// Succeeds when the program listening on the daemon's port runs as this
// user; else "Refused to <purpose>: " and the reason.
Result<void> check_daemon_owner(const Context& context, std::string_view purpose);

}  // namespace tarnwick
