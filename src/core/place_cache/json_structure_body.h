// The structure pass over 64-byte blocks, written once for every
// instruction set. No include guard: each instruction set's file includes it
// once, inside a namespace of its own, after defining there:
//   - TARNWICK_VECTOR, the target attribute every function here carries;
//   - Block, 64 bytes in vector registers, and load_block(const char*);
//   - high_bytes(Block): the bytes of 0x80 and up, as a bit mask;
//   - any_controls(Block): nonzero when a byte is below 0x20 (where
//     does not matter);
//   - backslashes, quotes, controls (below 0x20), spaces (JSON white
//     space), operators ({ } [ ] : ,) and not_escape_letters (no one-letter
//     escape letter), each (Block) to a bit mask; the pass asks only for
//     what a block needs;
//   - utf8_leads(Block): its Utf8Leads;
//   - utf8_errors(Block before, Block bytes): the bytes that break UTF-8,
//     given the block before.
//
// Per block, from the class masks:
//   - the escaped bytes (odd runs of backslashes), each checked against the
//     escape letters; \u escapes are checked one by one;
//   - the unescaped quotes, and from their running parity (a carry-less
//     multiply by all ones) which bytes lie inside strings;
//   - the control characters that are no white space outside strings;
//   - the token starts, written out as offsets.
// Blocks of ASCII after ASCII skip the UTF-8 check, and blocks of two-byte
// sequences alone pass a quicker one.

// Bit i set when an odd number of the bits 0..i of `bits` are set.
TARNWICK_VECTOR inline std::uint64_t running_parity(std::uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

class Pass {
public:
    TARNWICK_VECTOR Pass(std::string_view text, std::uint32_t* out) : text_(text), out_(out), before_(load_block(zeros)) {}

    // Reads one block at text offset `offset`; false when it holds an
    // escape JSON does not allow. Other faults are gathered for ends_well.
    TARNWICK_VECTOR __attribute__((always_inline)) inline bool block(const char* data, std::size_t offset);
    bool ends_well() const { return errors_ == 0 && in_string_ == 0; }
    std::uint32_t* end() const { return out_; }

private:
    TARNWICK_VECTOR __attribute__((always_inline)) inline void check_utf8(const Block& bytes, std::uint64_t high);
    TARNWICK_VECTOR __attribute__((always_inline)) inline void write_starts(std::uint64_t starts, std::size_t offset);

    static constexpr char zeros[64] = {};

    std::string_view text_;
    std::uint32_t* out_;
    Block before_;
    std::uint64_t before_high_ = 0;   // bytes of 0x80 and up in the block before
    std::uint64_t lead_2_ = 0;        // its lead bytes C2..DF
    std::uint64_t other_leads_ = 0;   // its other bytes from C0 up
    std::uint64_t escape_carry_ = 0;  // the next block's first byte is escaped
    std::uint64_t in_string_ = 0;     // all ones while a string is open
    std::uint64_t token_carry_ = 0;   // the last byte was part of a token
    std::uint64_t errors_ = 0;        // nonzero once a byte broke UTF-8 or was a control character
    std::size_t resume_ = 0;          // where the last \u escape ended
};

TARNWICK_VECTOR inline bool Pass::block(const char* data, std::size_t offset) {
    const Block bytes = load_block(data);
    const std::uint64_t high = high_bytes(bytes);
    // ASCII after three ASCII bytes needs no UTF-8 check (and leaves the
    // lead bytes of the block before, whose last three are ASCII, standing:
    // they end in the same zero bits as this block's).
    if ((high | (before_high_ >> 61)) != 0) check_utf8(bytes, high);
    before_ = bytes;
    before_high_ = high;

    const std::uint64_t escaped = block_bits::escaped_bytes(backslashes(bytes), escape_carry_);
    if (escaped != 0) {
        const std::uint64_t odd_escapes = escaped & not_escape_letters(bytes);
        if (odd_escapes != 0) {
            const auto resumed = block_bits::unicode_escapes(text_, odd_escapes, offset, resume_);
            if (!resumed) return false;
            resume_ = *resumed;
        }
    }

    // Inside: from an opening quote up to, not with, its closing quote.
    const std::uint64_t quote_bytes = quotes(bytes) & ~escaped;
    const std::uint64_t inside = running_parity(quote_bytes) ^ in_string_;
    in_string_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    const std::uint64_t outside = ~(inside | quote_bytes);
    const std::uint64_t opening_quotes = quote_bytes & inside;
    // Most blocks lie inside long strings: every control character there is
    // a fault, and only opening quotes start tokens.
    if (outside == 0) {
        errors_ |= any_controls(bytes);
        token_carry_ = 0;
        if (opening_quotes != 0) write_starts(opening_quotes, offset);
        return true;
    }
    const std::uint64_t space_bytes = spaces(bytes);
    const std::uint64_t operator_bytes = operators(bytes);
    errors_ |= controls(bytes) & (inside | ~space_bytes);

    const std::uint64_t token_bytes = outside & ~(operator_bytes | space_bytes);
    const std::uint64_t token_starts = token_bytes & ~((token_bytes << 1) | token_carry_);
    token_carry_ = token_bytes >> 63;
    const std::uint64_t starts = (operator_bytes & outside) | token_starts | opening_quotes;
    if (starts != 0) write_starts(starts, offset);
    return true;
}

// A block of ASCII and two-byte sequences alone (Latin, Greek or Cyrillic
// text) passes a quick check: each continuation byte right after a lead
// byte, and nothing longer left open by the block before. Any other takes
// the lookups.
TARNWICK_VECTOR inline void Pass::check_utf8(const Block& bytes, std::uint64_t high) {
    const Utf8Leads leads = utf8_leads(bytes);
    const std::uint64_t continuation = high & ~leads.from_c0;
    const std::uint64_t other_leads = high & ~(leads.lead_2 | continuation);
    if ((other_leads | (other_leads_ >> 61)) != 0 || continuation != ((leads.lead_2 << 1) | (lead_2_ >> 63))) {
        errors_ |= utf8_errors(before_, bytes);
    }
    lead_2_ = leads.lead_2;
    other_leads_ = other_leads;
}

TARNWICK_VECTOR inline void Pass::write_starts(std::uint64_t starts, std::size_t offset) {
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
    for (std::size_t i = block_bits::spare_positions; i < count; ++i) out_[i] = next();
    out_ += count;
}

// The pass over the whole text; see JsonStructure::read.
TARNWICK_VECTOR bool index_blocks(std::string_view text, std::uint32_t* positions, std::size_t& count) {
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
