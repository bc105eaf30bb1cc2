// Processors without the vector escape check: the bytewise one runs.

#include "core/json_escapes.h"

namespace tarnwick {

std::optional<bool> json_escapes_valid_vector(std::string_view) { return std::nullopt; }

}  // namespace tarnwick
