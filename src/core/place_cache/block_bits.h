#pragma once
// Pieces every vector path of the structure pass shares, whatever its
// instruction set: the lead bytes among a block's bytes, which bytes
// backslashes escape, and the one-by-one check of \u escapes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json_escapes.h"

namespace tarnwick::block_bits {

// Of a block's bytes of 0x80 and up: the lead bytes of two-byte sequences
// (C2..DF), and every byte from C0 up (the rest are continuation bytes).
// The pass reads from_c0 only at bytes of 0x80 and up, so a path may set
// its bits at ASCII bytes too.
struct Utf8Leads {
    std::uint64_t lead_2, from_c0;
};

// Token starts are written four at a time whether or not there are so
// many (a block that has any mostly has a few), so the buffer needs this
// much room past the last one.
inline constexpr std::size_t spare_positions = 4;

inline constexpr std::uint64_t even_bits = 0x5555555555555555ULL;

// The bytes escaped by backslashes in one block. `carry` says on entry
// whether the block's first byte is escaped by the previous block, and on
// return whether the next block's first byte is.
inline std::uint64_t escaped_by_runs(std::uint64_t backslashes, std::uint64_t& carry) {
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

// The same, with a quick path for the usual case: every backslash stands
// alone and is not escaped itself, so each escapes the byte after it.
inline std::uint64_t escaped_bytes(std::uint64_t backslashes, std::uint64_t& carry) {
    if ((backslashes & ((backslashes << 1) | carry)) == 0) {
        const std::uint64_t escaped = (backslashes << 1) | carry;
        carry = backslashes >> 63;
        return escaped;
    }
    return escaped_by_runs(backslashes, carry);
}

// The escaped bytes marked in `bytes` (bits from text offset `offset`) that
// are no one-letter escape: each must be the u of a \u escape, checked one
// by one (they are rare); json_escape_end refuses anything else, and a
// byte past the end (a backslash at the very end escaped the padding).
// `resume` is where the last \u escape ended: one before it was the low
// half of a pair. Gives where the last one now ends, or nullopt on a fault.
// Kept out of line, and taking and giving values, so that the vector loops
// keep their state in registers.
[[gnu::noinline]] inline std::optional<std::size_t> unicode_escapes(std::string_view text, std::uint64_t bytes, std::size_t offset,
                                                                    std::size_t resume) {
    for (; bytes != 0; bytes &= bytes - 1) {
        const std::size_t letter = offset + static_cast<std::size_t>(std::countr_zero(bytes));
        if (letter < resume) continue;
        resume = json_escape_end(text, letter - 1);
        if (resume == 0) return std::nullopt;
    }
    return resume;
}

}  // namespace tarnwick::block_bits
