// Builds without the vector structure pass: readers use their other path.

#include "core/json_structure.h"

namespace tarnwick {

std::optional<bool> JsonStructure::read(std::string_view) { return std::nullopt; }

}  // namespace tarnwick
