#pragma once
// The 16-entry tables every vector path of the structure pass looks bytes
// up in, one nibble at a time (a byte shuffle per 128-bit lane). Each path
// repeats them across its register width.

#include <array>
#include <cstdint>

namespace tarnwick::nibble_tables {

using Table = std::array<std::uint8_t, 16>;

// The kinds of UTF-8 error a pair of bytes (previous, current) can show.
// Each belongs to a set of high nibbles of the previous byte, of its low
// nibbles, and of high nibbles of the current byte; a byte is wrong where
// all three lookups share a kind (two continuation bytes in a row aside:
// they are right exactly where they are a sequence's third or fourth byte).
enum : std::uint8_t {
    too_short = 1 << 0,   // a lead byte followed by no continuation byte
    too_long = 1 << 1,    // a continuation byte after ASCII
    overlong_3 = 1 << 2,  // E0 followed by 80..9F
    surrogate = 1 << 3,   // ED followed by A0..BF
    overlong_2 = 1 << 4,  // C0 or C1
    too_large = 1 << 5,   // F4..FF followed by 90..BF
    f_range = 1 << 6,     // F0 followed by 80..8F, or F5..FF followed by 80..8F
    two_conts = 1 << 7,   // a continuation byte after a continuation byte
};

inline constexpr std::uint8_t any_low = too_short | too_long | two_conts;
inline constexpr Table by_previous_high = {
    too_long,                            // 0: ASCII
    too_long,                            // 1
    too_long,                            // 2
    too_long,                            // 3
    too_long,                            // 4
    too_long,                            // 5
    too_long,                            // 6
    too_long,                            // 7
    two_conts,                           // 8: continuation
    two_conts,                           // 9
    two_conts,                           // A
    two_conts,                           // B
    too_short | overlong_2,              // C: two-byte lead
    too_short,                           // D
    too_short | overlong_3 | surrogate,  // E: three-byte lead
    too_short | too_large | f_range,     // F: four-byte lead, or none
};
inline constexpr Table by_previous_low = {
    any_low | overlong_2 | overlong_3 | f_range,  // 0: C0, E0, F0
    any_low | overlong_2,                         // 1: C1
    any_low,                                      // 2
    any_low,                                      // 3
    any_low | too_large,                          // 4: F4
    any_low | too_large | f_range,                // 5: F5 and on
    any_low | too_large | f_range,                // 6
    any_low | too_large | f_range,                // 7
    any_low | too_large | f_range,                // 8
    any_low | too_large | f_range,                // 9
    any_low | too_large | f_range,                // A
    any_low | too_large | f_range,                // B
    any_low | too_large | f_range,                // C
    any_low | too_large | f_range | surrogate,    // D: ED
    any_low | too_large | f_range,                // E
    any_low | too_large | f_range,                // F
};
inline constexpr std::uint8_t not_continuation = too_short | overlong_2;
inline constexpr std::uint8_t continuation = too_long | two_conts | overlong_2;
inline constexpr Table by_current_high = {
    not_continuation,                       // 0
    not_continuation,                       // 1
    not_continuation,                       // 2
    not_continuation,                       // 3
    not_continuation,                       // 4
    not_continuation,                       // 5
    not_continuation,                       // 6
    not_continuation,                       // 7
    continuation | overlong_3 | f_range,    // 8: 80..8F
    continuation | overlong_3 | too_large,  // 9: 90..9F
    continuation | surrogate | too_large,   // A: A0..AF
    continuation | surrogate | too_large,   // B: B0..BF
    not_continuation,                       // C
    not_continuation,                       // D
    not_continuation,                       // E
    not_continuation,                       // F
};

// Bytes that are not one-letter escape letters (" \ / b f n r t; u is not
// one, its escapes are longer): every letter's high nibble has a bit of its
// own, and the low-nibble table holds the bits of the high nibbles that
// make a letter with it. A byte is no letter where the two share no bit.
inline constexpr Table letters_by_low = {0, 0, 0b1101, 0, 0b1000, 0, 0b0100, 0, 0, 0, 0, 0, 0b0010, 0, 0b0100, 0b0001};
inline constexpr Table letters_by_high = {0, 0, 0b0001, 0, 0, 0b0010, 0b0100, 0b1000, 0, 0, 0, 0, 0, 0, 0, 0};

// White space: a lookup by the whole byte (the shuffle reads its low
// nibble, and gives zero for bytes of 0x80 and up) gives the one
// white-space byte with that nibble, 0xFF for none.
inline constexpr Table space_by_low = {0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x0A, 0xFF, 0xFF, 0x0D, 0xFF, 0xFF};
// { } [ ] : , likewise, compared with the byte with bit 5 set so that [ and ]
// meet { and }. Control characters 0x0C and 0x1A also match; they are
// refused anyway.
inline constexpr Table operator_by_low = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, ':', '{', ',', '}', 0xFF, 0xFF};

}  // namespace tarnwick::nibble_tables
