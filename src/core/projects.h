#pragma once
// The index of the places the daemon has cached under data_dir/places.

#include <string>

#include "core/context.h"
#include "core/json/json.h"

namespace tarnwick {

// One ProjectSummary per folder under the place cache, the most recently
// updated first. Never fails: a missing cache gives [], an unreadable or
// malformed scripts.json gives a row with zero figures.
Json list_projects(const Context& context);

// The same answer as JSON text, as the command gives it: exactly
// to_json_text(list_projects(context)). With the window's place cache, a
// refresh that finds the cache folder as the last text answer left it (the
// same entries in the same order, every scripts.json unchanged, the same
// repositories present) hands that text back without building it again.
std::string list_projects_text(const Context& context);

}  // namespace tarnwick
