#pragma once
// The index of the places the daemon has cached under data_dir/places.

#include "core/context.h"
#include "core/json/json.h"

namespace tarnwick {

// One ProjectSummary per folder under the place cache, the most recently
// updated first. Never fails: a missing cache gives [], an unreadable or
// malformed scripts.json gives a row with zero figures.
Json list_projects(const Context& context);

}  // namespace tarnwick
