#include "core/json/json_escapes.h"

#include <array>

namespace tarnwick {
namespace {

// The letters that may follow a backslash.
constexpr std::array<bool, 256> escape_letters = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : std::string_view("\"\\/bfnrtu")) table[c] = true;
    return table;
}();

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at `at`, or -1.
long code_unit_at(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < 4) return -1;
    long unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hex_value(static_cast<unsigned char>(text[i]));
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t json_escape_end(std::string_view text, std::size_t backslash) {
    const std::size_t letter = backslash + 1;
    if (letter >= text.size() || !escape_letters[static_cast<unsigned char>(text[letter])]) return 0;
    if (text[letter] != 'u') return letter + 1;
    const long unit = code_unit_at(text, letter + 1);
    if (unit < 0 || is_low_surrogate(unit)) return 0;
    if (!is_high_surrogate(unit)) return letter + 5;
    // A high surrogate must be followed at once by an escaped low one.
    const std::size_t next = letter + 5;
    if (next + 1 >= text.size() || text[next] != '\\' || text[next + 1] != 'u') return 0;
    return is_low_surrogate(code_unit_at(text, next + 2)) ? next + 6 : 0;
}

}  // namespace tarnwick
