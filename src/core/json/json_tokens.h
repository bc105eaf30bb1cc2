#pragma once
// Single JSON tokens, checked by the rules of parse_json, for readers that
// walk a document's structure themselves.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

// Whether `token` is exactly true, false, null or a JSON number that a
// double can hold (beyond one, parse_json refuses it as out of range;
// below the smallest, it reads as zero). Nothing may surround it.
bool is_json_scalar(std::string_view token);

// The value of a number token written as a non-negative integer (digits
// alone) that fits 64 bits; nullopt for anything else.
std::optional<std::uint64_t> json_unsigned_token(std::string_view token);

// `text` without the JSON white space at its end.
std::string_view trim_json_space_end(std::string_view text);

}  // namespace tarnwick
