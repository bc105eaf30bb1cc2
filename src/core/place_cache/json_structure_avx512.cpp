// The structure pass 64 bytes at a time with AVX-512, for x86-64 processors
// that have it (the program itself is built for the x86-64 baseline, so the
// pass asks the processor first). The pass is json_structure_body.h; here
// are its primitives: one 512-bit register per block, compares that give
// bit masks directly, and a byte permute that reaches into the block before.

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/place_cache/block_bits.h"
#include "core/place_cache/byte_rows.h"
#include "core/place_cache/json_structure_paths.h"
#include "core/place_cache/nibble_tables.h"

#define TARNWICK_VECTOR __attribute__((target("avx512f,avx512bw,avx512vbmi,pclmul,bmi,popcnt")))

namespace tarnwick {
namespace structure_avx512 {
namespace {

using block_bits::Utf8Leads;
namespace tables = nibble_tables;

using Block = __m512i;

TARNWICK_VECTOR inline Block load_block(const char* data) { return _mm512_loadu_si512(data); }

TARNWICK_VECTOR inline std::uint64_t high_bytes(Block bytes) { return _mm512_movepi8_mask(bytes); }

// Every byte `value`.
template <std::uint8_t value>
TARNWICK_VECTOR inline __m512i splat() {
    return _mm512_loadu_si512(byte_rows::rows[value].bytes);
}

// A 16-entry table repeated in each 128-bit lane, for nibble lookups.
struct LaneTable {
    alignas(64) std::uint8_t bytes[64];
};

constexpr LaneTable in_every_lane(const tables::Table& entries) {
    LaneTable table{};
    for (int i = 0; i < 64; ++i) table.bytes[i] = entries[static_cast<std::size_t>(i % 16)];
    return table;
}

template <const tables::Table& entries>
constexpr LaneTable lanes = in_every_lane(entries);

template <const tables::Table& entries>
TARNWICK_VECTOR inline __m512i table() {
    return _mm512_load_si512(lanes<entries>.bytes);
}

TARNWICK_VECTOR inline __m512i high_nibbles(__m512i bytes) { return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), splat<0x0F>()); }

TARNWICK_VECTOR inline __m512i low_nibbles(__m512i bytes) { return _mm512_and_si512(bytes, splat<0x0F>()); }

// The bytes `back` places before each byte of `bytes`, reaching into the
// block before.
template <int back>
constexpr std::array<std::uint8_t, 64> back_index = [] {
    // Indexes 0..63 pick from the block before, 64..127 from this one.
    std::array<std::uint8_t, 64> index{};
    for (int i = 0; i < 64; ++i) index[i] = static_cast<std::uint8_t>(64 - back + i);
    return index;
}();

template <int back>
TARNWICK_VECTOR inline __m512i earlier(__m512i before, __m512i bytes) {
    return _mm512_permutex2var_epi8(before, _mm512_loadu_si512(back_index<back>.data()), bytes);
}

TARNWICK_VECTOR inline std::uint64_t utf8_errors(Block before, Block bytes) {
    const __m512i previous = earlier<1>(before, bytes);
    const __m512i kinds = _mm512_and_si512(_mm512_and_si512(_mm512_shuffle_epi8(table<tables::by_previous_high>(), high_nibbles(previous)),
                                                            _mm512_shuffle_epi8(table<tables::by_previous_low>(), low_nibbles(previous))),
                                           _mm512_shuffle_epi8(table<tables::by_current_high>(), high_nibbles(bytes)));
    const __mmask64 third_or_fourth =
        _mm512_cmpge_epu8_mask(earlier<2>(before, bytes), splat<0xE0>()) | _mm512_cmpge_epu8_mask(earlier<3>(before, bytes), splat<0xF0>());
    return _mm512_test_epi8_mask(kinds, splat<0x7F>()) | (_mm512_movepi8_mask(kinds) ^ third_or_fourth);
}

TARNWICK_VECTOR inline Utf8Leads utf8_leads(Block bytes) {
    return {
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, splat<0xC2>()), splat<0x1E>()),
        _mm512_cmpge_epu8_mask(bytes, splat<0xC0>()),
    };
}

TARNWICK_VECTOR inline __mmask64 not_escape_letters(__m512i bytes) {
    const __m512i low = _mm512_shuffle_epi8(table<tables::letters_by_low>(), low_nibbles(bytes));
    const __m512i high = _mm512_shuffle_epi8(table<tables::letters_by_high>(), high_nibbles(bytes));
    return _mm512_testn_epi8_mask(low, high);
}

TARNWICK_VECTOR inline std::uint64_t backslashes(Block bytes) { return _mm512_cmpeq_epi8_mask(bytes, splat<'\\'>()); }

TARNWICK_VECTOR inline std::uint64_t quotes(Block bytes) { return _mm512_cmpeq_epi8_mask(bytes, splat<'"'>()); }

TARNWICK_VECTOR inline std::uint64_t controls(Block bytes) { return _mm512_cmple_epu8_mask(bytes, splat<0x1F>()); }
TARNWICK_VECTOR inline std::uint64_t any_controls(Block bytes) { return controls(bytes); }

TARNWICK_VECTOR inline std::uint64_t spaces(Block bytes) {
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table<tables::space_by_low>(), bytes), bytes);
}

TARNWICK_VECTOR inline std::uint64_t operators(Block bytes) {
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table<tables::operator_by_low>(), bytes), _mm512_or_si512(bytes, splat<0x20>()));
}

#include "core/place_cache/json_structure_body.h"

}  // namespace
}  // namespace structure_avx512

bool index_structure_avx512(std::string_view text, std::uint32_t* positions, std::size_t& count) {
    return structure_avx512::index_blocks(text, positions, count);
}

bool processor_runs_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}

}  // namespace tarnwick
