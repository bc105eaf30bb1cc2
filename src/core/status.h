#pragma once
// The status snapshot: where everything lives, what is installed, whether
// the daemon answers, and what it says about itself. Built afresh each time.

#include <optional>
#include <string>

#include "core/context.h"
#include "core/json.h"

namespace tarnwick {

// The fifteen members in their fixed order. Never fails: each probe that
// fails becomes false or null, and its error text goes nowhere.
Json build_status(const Context& context, const std::optional<std::string>& last_error);

// What the installed daemon executable prints for its `status` verb, parsed;
// null when it is missing, fails to start, runs past the context's time
// limit, exits with a code other than 0 or prints anything but one JSON value.
Json installed_status(const Context& context);

}  // namespace tarnwick
