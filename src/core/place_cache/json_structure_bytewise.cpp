// The structure pass one byte at a time: what runs on processors without
// AVX2, and the plain statement of what the vector paths compute.

#include <cstdint>

#include "core/json/json_escapes.h"
#include "core/place_cache/json_structure_paths.h"

namespace tarnwick {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is no valid one
// (an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    // The second byte's range depends on the lead; later ones are 80..BF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

bool is_operator(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ','; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

}  // namespace

bool index_structure_bytewise(std::string_view text, std::uint32_t* positions, std::size_t& count) {
    std::uint32_t* out = positions;
    bool in_string = false;
    bool in_token = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // What every byte must be, inside strings or not: whole UTF-8
        // sequences and escapes JSON allows. Both lie inside one token or
        // string (their bytes are no operator, quote or white space).
        std::size_t length = 1;
        if (static_cast<unsigned char>(c) >= 0x80) {
            length = utf8_sequence(text, i);
            if (length == 0) return false;
        } else if (c == '\\') {
            const std::size_t end = json_escape_end(text, i);
            if (end == 0) return false;
            length = end - i;
        }
        if (in_string) {
            if (is_control(c)) return false;
            if (c == '"') in_string = false;
        } else {
            if (is_control(c) && !is_space(c)) return false;
            // A backslash outside a string (the grammar refuses it) takes its
            // escape into the same token, as inside one.
            const bool token_byte = !is_operator(c) && !is_space(c) && c != '"';
            if ((!token_byte || !in_token) && !is_space(c)) *out++ = static_cast<std::uint32_t>(i);
            in_string = c == '"';
            in_token = token_byte;
        }
        i += length;
    }
    if (in_string) return false;
    *out++ = static_cast<std::uint32_t>(text.size());
    count = static_cast<std::size_t>(out - positions);
    return true;
}

}  // namespace tarnwick
