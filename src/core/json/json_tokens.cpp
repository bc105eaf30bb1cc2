#include "core/json/json_tokens.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace tarnwick {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct NumberParts {
    std::string_view integer;   // the digits before any fraction
    std::string_view fraction;  // the digits after the point
    std::int64_t exponent = 0;  // held at +-10^15 at most
};

std::size_t count_digits(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - from;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? and nothing more.
std::optional<NumberParts> split_number(std::string_view token) {
    NumberParts parts;
    std::size_t at = token.starts_with('-') ? 1 : 0;
    const std::size_t integer_digits = count_digits(token, at);
    if (integer_digits == 0 || (integer_digits > 1 && token[at] == '0')) return std::nullopt;
    parts.integer = token.substr(at, integer_digits);
    at += integer_digits;
    if (at < token.size() && token[at] == '.') {
        const std::size_t fraction_digits = count_digits(token, at + 1);
        if (fraction_digits == 0) return std::nullopt;
        parts.fraction = token.substr(at + 1, fraction_digits);
        at += 1 + fraction_digits;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        const bool negative = at < token.size() && token[at] == '-';
        if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
        const std::size_t exponent_digits = count_digits(token, at);
        if (exponent_digits == 0) return std::nullopt;
        for (std::size_t i = at; i < at + exponent_digits; ++i) {
            parts.exponent = std::min<std::int64_t>(parts.exponent * 10 + (token[i] - '0'), 1'000'000'000'000'000);
        }
        if (negative) parts.exponent = -parts.exponent;
        at += exponent_digits;
    }
    if (at != token.size()) return std::nullopt;
    return parts;
}

// The power of ten of the number's first non-zero digit (0 for a number
// without one).
std::int64_t decimal_exponent(const NumberParts& parts) {
    if (parts.integer != "0") return static_cast<std::int64_t>(parts.integer.size()) - 1 + parts.exponent;
    const std::size_t first = parts.fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return 0;
    return parts.exponent - static_cast<std::int64_t>(first) - 1;
}

bool fits_a_double(std::string_view token, const NumberParts& parts) {
    // Below 10^308 without an exponent: no conversion needed.
    if (parts.exponent == 0 && parts.integer.size() < 309 && token.find_first_of("eE") == std::string_view::npos) return true;
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc::result_out_of_range) return error == std::errc{};
    // Out of range either way: too large is refused, too small reads as 0.
    return decimal_exponent(parts) < 0;
}

}  // namespace

bool is_json_scalar(std::string_view token) {
    // Most tokens are plain integers: digits only, no leading zero.
    if (!token.empty() && token.size() < 309 && std::all_of(token.begin(), token.end(), is_digit))
        return token.size() == 1 || token[0] != '0';
    if (token == "true" || token == "false" || token == "null") return true;
    const auto parts = split_number(token);
    return parts && fits_a_double(token, *parts);
}

std::optional<std::uint64_t> json_unsigned_token(std::string_view token) {
    if (token.empty() || !std::all_of(token.begin(), token.end(), is_digit)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::string_view trim_json_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    return text.substr(0, end);
}

}  // namespace tarnwick
