#pragma once
// The ways the structure pass runs, behind JsonStructure: each writes the
// token starts and the end mark into `positions` (room for the text's size
// plus block_bits::spare_positions plus one) and sets `count`, or gives
// false for a text it refuses. The vector paths run only where the
// processor says it has what they need.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick {

bool index_structure_avx512(std::string_view text, std::uint32_t* positions, std::size_t& count);
bool index_structure_avx2(std::string_view text, std::uint32_t* positions, std::size_t& count);
bool index_structure_bytewise(std::string_view text, std::uint32_t* positions, std::size_t& count);

bool processor_runs_avx512();
bool processor_runs_avx2();

}  // namespace tarnwick
