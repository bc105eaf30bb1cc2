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

#include "core/json_escapes.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t even_bits = 0x5555555555555555ULL;

// The bytes escaped by backslashes in one block. `carry` says on entry
// whether the block's first byte is escaped by the previous block, and on
// return whether the next block's first byte is.
__attribute__((always_inline)) inline std::uint64_t escaped_bytes(std::uint64_t backslashes, std::uint64_t& carry) {
    // A backslash that is itself escaped starts no escape.
    const std::uint64_t runs = backslashes & ~carry;
    const std::uint64_t starts = runs & ~(runs << 1);
    // Adding a run's first bit to the run carries past its end: the bit
    // just after each run. A run that starts on an even bit and ends before
    // an odd one (or the other way round) has odd length.
    const std::uint64_t after_even_starts = (runs + (starts & even_bits)) & ~runs;
    const std::uint64_t after_odd_starts = (runs + (starts & ~even_bits)) & ~runs;
    const std::uint64_t escaped = (after_even_starts & ~even_bits) | (after_odd_starts & even_bits) | carry;
    // A run reaching the last bit escapes the next block's first byte when
    // its length is odd.
    carry = static_cast<std::uint64_t>(std::countl_one(runs)) & 1;
    return escaped;
}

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

// The escaped bytes marked in `bytes` (bits from text offset `offset`) that
// are no one-letter escape: each must be the u of a \u escape, checked one
// by one (they are rare); json_escape_end refuses anything else, and a
// byte past the end (a backslash at the very end escaped the padding).
// `resume` is where the last \u escape ended: one before it was the low
// half of a pair.
bool unicode_escapes(std::string_view text, std::uint64_t bytes, std::size_t offset, std::size_t& resume) {
    for (; bytes != 0; bytes &= bytes - 1) {
        const std::size_t letter = offset + static_cast<std::size_t>(std::countr_zero(bytes));
        if (letter < resume) continue;
        resume = json_escape_end(text, letter - 1);
        if (resume == 0) return false;
    }
    return true;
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
    std::uint64_t escaped = 0;
    if ((backslashes & ((backslashes << 1) | carry)) == 0) {
        // The usual case: every backslash stands alone and is not escaped
        // itself, so each escapes the byte after it.
        escaped = (backslashes << 1) | carry;
        carry = backslashes >> 63;
    } else {
        escaped = escaped_bytes(backslashes, carry);
    }
    const std::uint64_t others = escaped & bits_of(not_escape_letters(low), not_escape_letters(high));
    return others == 0 || unicode_escapes(text, others, offset, resume);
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
