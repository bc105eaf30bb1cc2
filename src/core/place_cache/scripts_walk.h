#pragma once
// The figures of a scripts.json text from its token starts (JsonStructure),
// by a walk that checks the grammar, every number and literal, the depth
// limit and that nothing follows the value, without reading string contents.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/place_cache/scripts_summary.h"

namespace tarnwick {

// `positions` as JsonStructure::read gives them for `text` (it returned
// true): nullopt when the text is not exactly one JSON value.
std::optional<ScriptsSummary> walk_scripts(std::string_view text, std::span<const std::uint32_t> positions);

}  // namespace tarnwick
