#pragma once
// The page-side half of the invoke bridge (bridge_script.js), alike in both
// windows, stored in the executable at build time.

#include <string_view>

namespace tarnwick {

std::string_view bridge_script();

// The placeholder in the script that the GTK window replaces with the key of
// its message handler.
inline constexpr std::string_view bridge_key_placeholder = "@TARNWICK_BRIDGE_KEY@";

}  // namespace tarnwick
