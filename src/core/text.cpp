#include "core/text.h"

#include <cstdint>

namespace tarnwick {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;  // 0: ill-formed; `skip` then says how many bytes
    std::size_t skip = 1;    // the maximal ill-formed subpart
};

// Decodes one UTF-8 sequence at the start of `bytes` (which is not empty),
// by the well-formedness table of the Unicode standard. Surrogates decode
// with `allow_surrogates` only.
Decoded decode(std::string_view bytes, bool allow_surrogates) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, 1};
    std::size_t length;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED && !allow_surrogates) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) return {0, 0, i};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, length, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Decoded d = decode(bytes, false);
        if (d.length == 0) return false;
        bytes.remove_prefix(d.length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes, bool surrogates_as_one) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded d = decode(bytes, surrogates_as_one);
        if (d.length == 0 || is_surrogate(d.code_point)) {
            text += replacement;
            bytes.remove_prefix(d.skip);
            continue;
        }
        text.append(bytes.substr(0, d.length));
        bytes.remove_prefix(d.length);
    }
    return text;
}

bool is_blank(std::string_view utf8) {
    while (!utf8.empty()) {
        const Decoded d = decode(utf8, false);
        if (d.length == 0 || !is_white_space(d.code_point)) return false;
        utf8.remove_prefix(d.length);
    }
    return true;
}

}  // namespace tarnwick
