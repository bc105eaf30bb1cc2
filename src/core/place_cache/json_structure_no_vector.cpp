// Builds for processors other than x86-64: only the bytewise path runs.

#include "core/place_cache/json_structure_paths.h"

namespace tarnwick {

bool index_structure_avx512(std::string_view, std::uint32_t*, std::size_t&) { return false; }
bool index_structure_avx2(std::string_view, std::uint32_t*, std::size_t&) { return false; }

bool processor_runs_avx512() { return false; }
bool processor_runs_avx2() { return false; }

}  // namespace tarnwick
