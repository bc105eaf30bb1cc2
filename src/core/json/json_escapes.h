#pragma once
// A check of every backslash escape in a JSON text, for readers that take
// strings without unescaping them.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnwick {

// Whether every backslash in `text` starts an escape JSON allows (\" \\ \/
// \b \f \n \r \t, or \u and four hex digits, where a surrogate is only
// allowed as a high one followed by an escaped low one), and the text holds
// no zero byte. It does not tell strings from the rest: a backslash outside
// a string is no JSON either way, and the grammar refuses it.
bool json_escapes_valid(std::string_view text);

// The same check one byte at a time: the reference for the fast one, and
// what runs where the processor offers no vector instructions for it.
bool json_escapes_valid_bytewise(std::string_view text);

// Where the escape starting at the backslash at `backslash` ends (the index
// of its next byte), or 0 when it is not one JSON allows.
std::size_t json_escape_end(std::string_view text, std::size_t backslash);

// The vector check: nullopt when this processor cannot run it.
std::optional<bool> json_escapes_valid_vector(std::string_view text);

}  // namespace tarnwick
