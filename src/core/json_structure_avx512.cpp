// The structure pass 64 bytes at a time with AVX-512, for x86-64 processors
// that have it (the program itself is built for the x86-64 baseline, so the
// pass asks the processor first).
//
// Per block, compares give bit masks of backslashes, quotes, white space,
// { } [ ] : , and control characters. From them:
//   - the escaped bytes (odd runs of backslashes), each checked against the
//     escape letters; \u escapes are checked one by one;
//   - the unescaped quotes, and from their running parity (a carry-less
//     multiply by all ones) which bytes lie inside strings;
//   - the control characters that are no white space outside strings;
//   - the token starts, written out as offsets.
// UTF-8 is checked by three table lookups on nibbles of each byte and the
// byte before it; each lookup gives the kinds of error that nibble allows,
// and a byte is wrong where all three agree on one. Blocks of ASCII after
// ASCII skip it, and blocks of two-byte sequences alone have a quicker
// check.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "core/json_escape_bits.h"
#include "core/json_structure.h"

#define TARNWICK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,pclmul,bmi")))

namespace tarnwick {
namespace {

using escape_bits::escaped_bytes;
using escape_bits::unicode_escapes;

// A 16-byte table repeated in each 128-bit lane, for nibble lookups.
struct LaneTable {
    alignas(64) std::uint8_t bytes[64];
};

constexpr LaneTable in_every_lane(std::array<std::uint8_t, 16> entries) {
    LaneTable table{};
    for (int i = 0; i < 64; ++i) table.bytes[i] = entries[static_cast<std::size_t>(i % 16)];
    return table;
}

TARNWICK_AVX512 inline __m512i table(const LaneTable& lanes) { return _mm512_load_si512(lanes.bytes); }

TARNWICK_AVX512 inline __m512i high_nibbles(__m512i bytes) { return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), _mm512_set1_epi8(0x0F)); }

TARNWICK_AVX512 inline __m512i low_nibbles(__m512i bytes) { return _mm512_and_si512(bytes, _mm512_set1_epi8(0x0F)); }

// The kinds of UTF-8 error a pair of bytes (previous, current) can show.
// Each belongs to a set of high nibbles of the previous byte, of its low
// nibbles, and of high nibbles of the current byte.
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

constexpr std::uint8_t any_low = too_short | too_long | two_conts;
constexpr LaneTable by_previous_high = in_every_lane({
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
});
constexpr LaneTable by_previous_low = in_every_lane({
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
});
constexpr std::uint8_t not_continuation = too_short | overlong_2;
constexpr std::uint8_t continuation = too_long | two_conts | overlong_2;
constexpr LaneTable by_current_high = in_every_lane({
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
});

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
TARNWICK_AVX512 inline __m512i earlier(__m512i before, __m512i bytes) {
    return _mm512_permutex2var_epi8(before, _mm512_loadu_si512(back_index<back>.data()), bytes);
}

// The bytes of the block that break UTF-8, given the block before it: a
// byte is wrong where all three lookups share a kind, except that two
// continuation bytes in a row are right exactly where they are the third or
// fourth byte of a sequence.
TARNWICK_AVX512 inline std::uint64_t utf8_errors(__m512i before, __m512i bytes) {
    const __m512i previous = earlier<1>(before, bytes);
    const __m512i kinds = _mm512_and_si512(_mm512_and_si512(_mm512_shuffle_epi8(table(by_previous_high), high_nibbles(previous)),
                                                            _mm512_shuffle_epi8(table(by_previous_low), low_nibbles(previous))),
                                           _mm512_shuffle_epi8(table(by_current_high), high_nibbles(bytes)));
    const __mmask64 third_or_fourth = _mm512_cmpge_epu8_mask(earlier<2>(before, bytes), _mm512_set1_epi8(static_cast<char>(0xE0))) |
                                      _mm512_cmpge_epu8_mask(earlier<3>(before, bytes), _mm512_set1_epi8(static_cast<char>(0xF0)));
    return _mm512_test_epi8_mask(kinds, _mm512_set1_epi8(0x7F)) | (_mm512_movepi8_mask(kinds) ^ third_or_fourth);
}

// Bytes that are not one-letter escape letters (" \ / b f n r t; u is not
// one, its escapes are longer), by a lookup on each nibble: every letter's
// high nibble has a bit of its own, and the low-nibble table holds the bits
// of the high nibbles that make a letter with it.
constexpr LaneTable letters_by_low = in_every_lane({0, 0, 0b1101, 0, 0b1000, 0, 0b0100, 0, 0, 0, 0, 0, 0b0010, 0, 0b0100, 0b0001});
constexpr LaneTable letters_by_high = in_every_lane({0, 0, 0b0001, 0, 0, 0b0010, 0b0100, 0b1000, 0, 0, 0, 0, 0, 0, 0, 0});

TARNWICK_AVX512 inline __mmask64 not_escape_letters(__m512i bytes) {
    const __m512i low = _mm512_shuffle_epi8(table(letters_by_low), low_nibbles(bytes));
    const __m512i high = _mm512_shuffle_epi8(table(letters_by_high), high_nibbles(bytes));
    return _mm512_testn_epi8_mask(low, high);
}

// White space: a lookup by low nibble gives the one white-space byte with
// that nibble (0xFF for none); bytes of 0x80 and up look up zero.
constexpr LaneTable space_by_low =
    in_every_lane({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x0A, 0xFF, 0xFF, 0x0D, 0xFF, 0xFF});
// { } [ ] : , likewise, compared with the byte with bit 5 set so that [ and ]
// meet { and }. Control characters 0x0C and 0x1A also match; they are
// refused anyway.
constexpr LaneTable operator_by_low =
    in_every_lane({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, ':', '{', ',', '}', 0xFF, 0xFF});

struct Masks {
    std::uint64_t backslashes, quotes, spaces, operators, controls, not_letters;
};

TARNWICK_AVX512 inline Masks classify(__m512i bytes) {
    return {
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\\')),
        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"')),
        _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table(space_by_low), bytes), bytes),
        _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table(operator_by_low), bytes), _mm512_or_si512(bytes, _mm512_set1_epi8(0x20))),
        _mm512_cmple_epu8_mask(bytes, _mm512_set1_epi8(0x1F)),
        not_escape_letters(bytes),
    };
}

// Bit i set when an odd number of the bits 0..i of `bits` are set.
TARNWICK_AVX512 inline std::uint64_t running_parity(std::uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// Token starts are written four at a time whether or not there are so
// many (a block that has any mostly has a few), so the buffer needs this
// much room past the last one.
constexpr std::size_t spare_positions = 4;

class Pass {
public:
    TARNWICK_AVX512 Pass(std::string_view text, std::uint32_t* out) : text_(text), out_(out), before_(_mm512_setzero_si512()) {}

    // Reads one block at text offset `offset`; false when it holds an
    // escape JSON does not allow. Other faults are gathered for ends_well.
    TARNWICK_AVX512 __attribute__((always_inline)) inline bool block(const char* data, std::size_t offset);
    bool ends_well() const { return errors_ == 0 && in_string_ == 0; }
    std::uint32_t* end() const { return out_; }

private:
    TARNWICK_AVX512 __attribute__((always_inline)) inline void check_utf8(__m512i bytes, std::uint64_t high);
    TARNWICK_AVX512 __attribute__((always_inline)) inline void write_starts(std::uint64_t starts, std::size_t offset);

    std::string_view text_;
    std::uint32_t* out_;
    __m512i before_;
    std::uint64_t before_high_ = 0;   // bytes of 0x80 and up in the block before
    std::uint64_t lead_2_ = 0;        // its lead bytes C2..DF
    std::uint64_t other_leads_ = 0;   // its other bytes from C0 up
    std::uint64_t escape_carry_ = 0;  // the next block's first byte is escaped
    std::uint64_t in_string_ = 0;     // all ones while a string is open
    std::uint64_t token_carry_ = 0;   // the last byte was part of a token
    std::uint64_t errors_ = 0;        // bytes that broke UTF-8 or were control characters
    std::size_t resume_ = 0;          // where the last \u escape ended
};

TARNWICK_AVX512 inline bool Pass::block(const char* data, std::size_t offset) {
    const __m512i bytes = _mm512_loadu_si512(data);
    const std::uint64_t high = _mm512_movepi8_mask(bytes);
    // ASCII after three ASCII bytes needs no UTF-8 check (and leaves the
    // lead bytes of the block before, whose last three are ASCII, standing:
    // they end in the same zero bits as this block's).
    if ((high | (before_high_ >> 61)) != 0) check_utf8(bytes, high);
    before_ = bytes;
    before_high_ = high;

    const Masks masks = classify(bytes);
    const std::uint64_t escaped = escaped_bytes(masks.backslashes, escape_carry_);
    const std::uint64_t odd_escapes = escaped & masks.not_letters;
    if (odd_escapes != 0) {
        const auto resumed = unicode_escapes(text_, odd_escapes, offset, resume_);
        if (!resumed) return false;
        resume_ = *resumed;
    }

    // Inside: from an opening quote up to, not with, its closing quote.
    const std::uint64_t quotes = masks.quotes & ~escaped;
    const std::uint64_t inside = running_parity(quotes) ^ in_string_;
    in_string_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    errors_ |= masks.controls & (inside | ~masks.spaces);

    const std::uint64_t outside = ~(inside | quotes);
    const std::uint64_t token_bytes = outside & ~(masks.operators | masks.spaces);
    const std::uint64_t token_starts = token_bytes & ~((token_bytes << 1) | token_carry_);
    token_carry_ = token_bytes >> 63;
    // Most blocks lie inside long strings and start no token.
    const std::uint64_t starts = (masks.operators & outside) | token_starts | (quotes & inside);
    if (starts != 0) write_starts(starts, offset);
    return true;
}

// A block of ASCII and two-byte sequences alone (Latin, Greek or Cyrillic
// text) passes a quick check: each continuation byte right after a lead
// byte, and nothing longer left open by the block before. Any other takes
// the lookups.
TARNWICK_AVX512 inline void Pass::check_utf8(__m512i bytes, std::uint64_t high) {
    const std::uint64_t lead_2 =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0xC2))), _mm512_set1_epi8(0x1E));
    const std::uint64_t continuation = high & ~_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xC0)));
    const std::uint64_t other_leads = high & ~(lead_2 | continuation);
    if ((other_leads | (other_leads_ >> 61)) != 0 || continuation != ((lead_2 << 1) | (lead_2_ >> 63))) {
        errors_ |= utf8_errors(before_, bytes);
    }
    lead_2_ = lead_2;
    other_leads_ = other_leads;
}

TARNWICK_AVX512 inline void Pass::write_starts(std::uint64_t starts, std::size_t offset) {
    const auto count = static_cast<std::size_t>(std::popcount(starts));
    const auto next = [&] {
        const auto position = static_cast<std::uint32_t>(offset + static_cast<std::size_t>(std::countr_zero(starts)));
        starts &= starts - 1;
        return position;
    };
    out_[0] = next();
    out_[1] = next();
    out_[2] = next();
    out_[3] = next();
    for (std::size_t i = spare_positions; i < count; ++i) out_[i] = next();
    out_ += count;
}

TARNWICK_AVX512 bool index_structure(std::string_view text, std::uint32_t* positions, std::size_t& count) {
    Pass pass(text, positions);
    std::size_t offset = 0;
    for (; text.size() - offset >= 64; offset += 64) {
        if (!pass.block(text.data() + offset, offset)) return false;
    }
    // The rest, padded with spaces; always run, so that what the text leaves
    // open at its very end (an escape, a UTF-8 sequence) fails.
    char last[64];
    std::memset(last, ' ', sizeof last);
    std::memcpy(last, text.data() + offset, text.size() - offset);
    if (!pass.block(last, offset) || !pass.ends_well()) return false;
    std::uint32_t* end = pass.end();
    *end++ = static_cast<std::uint32_t>(text.size());
    count = static_cast<std::size_t>(end - positions);
    return true;
}

bool processor_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi");
}

}  // namespace

std::optional<bool> JsonStructure::read(std::string_view text) {
    static const bool has_avx512 = processor_has_avx512();
    if (!has_avx512 || text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // Every byte starts at most one token, and the end mark follows. Room
    // for the next files of about this size too.
    if (capacity_ < text.size() + 1 + spare_positions) {
        const std::size_t capacity = std::max<std::size_t>(std::bit_ceil(text.size() + 1 + spare_positions), 1 << 16);
        positions_.reset(new (std::nothrow) std::uint32_t[capacity]);
        capacity_ = positions_ ? capacity : 0;
        if (!positions_) return std::nullopt;
    }
    count_ = 0;
    return index_structure(text, positions_.get(), count_);
}

}  // namespace tarnwick
