// The structure pass 64 bytes at a time with AVX2, for x86-64 processors
// that have it but no AVX-512 (the program itself is built for the x86-64
// baseline, so the pass asks the processor first). The pass is
// json_structure_body.h; here are its primitives: a block is two 256-bit
// registers, compares give byte masks that movemask turns into bits, and
// the bytes before each byte come from an align across the two lanes.

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/place_cache/block_bits.h"
#include "core/place_cache/byte_rows.h"
#include "core/place_cache/json_structure_paths.h"
#include "core/place_cache/nibble_tables.h"

#define TARNWICK_VECTOR __attribute__((target("avx2,pclmul,bmi,popcnt")))

namespace tarnwick {
namespace structure_avx2 {
namespace {

using block_bits::Utf8Leads;
namespace tables = nibble_tables;

struct Block {
    __m256i low, high;  // bytes 0..31 and 32..63
};

TARNWICK_VECTOR inline Block load_block(const char* data) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32))};
}

// One bit per byte of the block from a byte mask per half.
TARNWICK_VECTOR inline std::uint64_t bits(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

TARNWICK_VECTOR inline std::uint64_t high_bytes(const Block& bytes) { return bits(bytes.low, bytes.high); }

// Every byte `value`.
template <std::uint8_t value>
TARNWICK_VECTOR inline __m256i splat() {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(byte_rows::rows[value].bytes));
}

// A 16-entry table in each 128-bit lane.
TARNWICK_VECTOR inline __m256i table(const tables::Table& entries) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data())));
}

TARNWICK_VECTOR inline __m256i high_nibbles(__m256i bytes) { return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), splat<0x0F>()); }

TARNWICK_VECTOR inline __m256i low_nibbles(__m256i bytes) { return _mm256_and_si256(bytes, splat<0x0F>()); }

TARNWICK_VECTOR inline __m256i equal(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(a, b); }

// Bytes of at least `least`, unsigned.
template <std::uint8_t least>
TARNWICK_VECTOR inline __m256i at_least(__m256i bytes) {
    return equal(_mm256_max_epu8(bytes, splat<least>()), bytes);
}

// Bytes of at most `most`, unsigned.
template <std::uint8_t most>
TARNWICK_VECTOR inline __m256i at_most(__m256i bytes) {
    return equal(_mm256_min_epu8(bytes, splat<most>()), bytes);
}

// The bytes `back` places before each byte of `half`, reaching into
// `before`, the 32 bytes before it.
template <int back>
TARNWICK_VECTOR inline __m256i earlier(__m256i before, __m256i half) {
    return _mm256_alignr_epi8(half, _mm256_permute2x128_si256(before, half, 0x21), 16 - back);
}

// The UTF-8 faults of 32 bytes as a byte mask, given the 32 bytes before.
TARNWICK_VECTOR inline __m256i half_utf8_errors(__m256i before, __m256i half) {
    const __m256i previous = earlier<1>(before, half);
    const __m256i kinds = _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(table(tables::by_previous_high), high_nibbles(previous)),
                                                            _mm256_shuffle_epi8(table(tables::by_previous_low), low_nibbles(previous))),
                                           _mm256_shuffle_epi8(table(tables::by_current_high), high_nibbles(half)));
    const __m256i third_or_fourth = _mm256_or_si256(at_least<0xE0>(earlier<2>(before, half)), at_least<0xF0>(earlier<3>(before, half)));
    const __m256i other_kinds = _mm256_and_si256(kinds, splat<0x7F>());
    const __m256i any_other = _mm256_xor_si256(equal(other_kinds, _mm256_setzero_si256()), splat<0xFF>());
    return _mm256_or_si256(any_other, _mm256_xor_si256(kinds, third_or_fourth));
}

TARNWICK_VECTOR inline std::uint64_t utf8_errors(const Block& before, const Block& bytes) {
    return bits(half_utf8_errors(before.high, bytes.low), half_utf8_errors(bytes.low, bytes.high));
}

// Lead bytes of two-byte sequences (C2..DF) as a byte mask: moved down by
// 0x42 they are 0x80..0x9D, the signed bytes below -98.
TARNWICK_VECTOR inline __m256i lead_2(__m256i half) { return _mm256_cmpgt_epi8(splat<0x9E>(), _mm256_sub_epi8(half, splat<0x42>())); }

// Bytes from C0 up, and ASCII, as a byte mask: the signed bytes above -65.
TARNWICK_VECTOR inline __m256i from_c0_or_ascii(__m256i half) { return _mm256_cmpgt_epi8(half, splat<0xBF>()); }

TARNWICK_VECTOR inline Utf8Leads utf8_leads(const Block& bytes) {
    return {bits(lead_2(bytes.low), lead_2(bytes.high)), bits(from_c0_or_ascii(bytes.low), from_c0_or_ascii(bytes.high))};
}

TARNWICK_VECTOR inline __m256i half_not_escape_letters(__m256i bytes) {
    const __m256i low = _mm256_shuffle_epi8(table(tables::letters_by_low), low_nibbles(bytes));
    const __m256i high = _mm256_shuffle_epi8(table(tables::letters_by_high), high_nibbles(bytes));
    return equal(_mm256_and_si256(low, high), _mm256_setzero_si256());
}

TARNWICK_VECTOR inline std::uint64_t not_escape_letters(const Block& bytes) {
    return bits(half_not_escape_letters(bytes.low), half_not_escape_letters(bytes.high));
}

TARNWICK_VECTOR inline __m256i half_spaces(__m256i half) { return equal(_mm256_shuffle_epi8(table(tables::space_by_low), half), half); }

TARNWICK_VECTOR inline __m256i half_operators(__m256i half) {
    return equal(_mm256_shuffle_epi8(table(tables::operator_by_low), half), _mm256_or_si256(half, splat<0x20>()));
}

template <std::uint8_t byte>
TARNWICK_VECTOR inline std::uint64_t bytes_equal(const Block& bytes) {
    const __m256i wanted = splat<byte>();
    return bits(equal(bytes.low, wanted), equal(bytes.high, wanted));
}

TARNWICK_VECTOR inline std::uint64_t backslashes(const Block& bytes) { return bytes_equal<'\\'>(bytes); }
TARNWICK_VECTOR inline std::uint64_t quotes(const Block& bytes) { return bytes_equal<'"'>(bytes); }
TARNWICK_VECTOR inline std::uint64_t controls(const Block& bytes) { return bits(at_most<0x1F>(bytes.low), at_most<0x1F>(bytes.high)); }
TARNWICK_VECTOR inline std::uint64_t any_controls(const Block& bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(at_most<0x1F>(bytes.low), at_most<0x1F>(bytes.high))));
}
TARNWICK_VECTOR inline std::uint64_t spaces(const Block& bytes) { return bits(half_spaces(bytes.low), half_spaces(bytes.high)); }
TARNWICK_VECTOR inline std::uint64_t operators(const Block& bytes) { return bits(half_operators(bytes.low), half_operators(bytes.high)); }

#include "core/place_cache/json_structure_body.h"

}  // namespace
}  // namespace structure_avx2

bool index_structure_avx2(std::string_view text, std::uint32_t* positions, std::size_t& count) {
    return structure_avx2::index_blocks(text, positions, count);
}

bool processor_runs_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

}  // namespace tarnwick
