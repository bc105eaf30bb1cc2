// The escape check 64 bytes at a time with AVX2, for x86-64 processors that
// have it (the program itself is built for the x86-64 baseline, so the check
// asks the processor first).
//
// Per block: a mask of the backslashes, from it the mask of the bytes they
// escape (a byte is escaped when it follows a run of backslashes of odd
// length), and a check that each escaped byte is one of the escape letters.
// Only \u escapes, which are rare, are looked at one by one.

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/json_escape_bits.h"
#include "core/json_escapes.h"

namespace tarnwick {
namespace {

using escape_bits::escaped_bytes;
using escape_bits::unicode_escapes;

__attribute__((target("avx2"), always_inline)) inline std::uint64_t bits_of(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// Bytes that are not one-letter escape letters (" \ / b f n r t; u is not
// one either, its escapes are longer), by a lookup on each nibble: every letter's high
// nibble has a bit of its own (2, 5, 6 and 7), and the low-nibble table
// holds the bits of the high nibbles that make a letter with it.
__attribute__((target("avx2"), always_inline)) inline __m256i not_escape_letters(__m256i bytes) {
    const __m256i by_low = _mm256_setr_epi8(0, 0, 0b1101, 0, 0b1000, 0, 0b0100, 0, 0, 0, 0, 0, 0b0010, 0, 0b0100, 0b0001,  //
                                            0, 0, 0b1101, 0, 0b1000, 0, 0b0100, 0, 0, 0, 0, 0, 0b0010, 0, 0b0100, 0b0001);
    const __m256i by_high = _mm256_setr_epi8(0, 0, 0b0001, 0, 0, 0b0010, 0b0100, 0b1000, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 0, 0b0001, 0, 0, 0b0010, 0b0100, 0b1000, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_shuffle_epi8(by_low, _mm256_and_si256(bytes, nibble));
    const __m256i high = _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    return _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
}

// One block of 64 bytes starting at text offset `offset`. `carry` says
// whether its first byte is escaped, and is set for the next block.
__attribute__((target("avx2"), always_inline)) inline bool block(std::string_view text, const char* bytes, std::size_t offset,
                                                                 std::uint64_t& carry, std::size_t& resume) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(low, high), _mm256_setzero_si256())) != 0) return false;
    const __m256i backslash = _mm256_set1_epi8('\\');
    const std::uint64_t backslashes = bits_of(_mm256_cmpeq_epi8(low, backslash), _mm256_cmpeq_epi8(high, backslash));
    if ((backslashes | carry) == 0) return true;
    const std::uint64_t escaped = escaped_bytes(backslashes, carry);
    const std::uint64_t others = escaped & bits_of(not_escape_letters(low), not_escape_letters(high));
    if (others == 0) return true;
    const auto resumed = unicode_escapes(text, others, offset, resume);
    if (resumed) resume = *resumed;
    return resumed.has_value();
}

__attribute__((target("avx2"))) bool scan(std::string_view text) {
    std::uint64_t carry = 0;
    std::size_t resume = 0;
    std::size_t offset = 0;
    for (; text.size() - offset >= 64; offset += 64) {
        if (!block(text, text.data() + offset, offset, carry, resume)) return false;
    }
    // The rest, padded with spaces; always run, so that a backslash at the
    // very end escapes a space and fails.
    char last[64];
    std::memset(last, ' ', sizeof last);
    std::memcpy(last, text.data() + offset, text.size() - offset);
    return block(text, last, offset, carry, resume);
}

}  // namespace

std::optional<bool> json_escapes_valid_vector(std::string_view text) {
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (!has_avx2) return std::nullopt;
    return scan(text);
}

}  // namespace tarnwick
