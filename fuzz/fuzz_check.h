#pragma once
// What the fuzz targets share: a check that stops the run on a broken rule,
// with libFuzzer or under the corpus replay alike.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarnwick::fuzz {

inline void check(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "broken rule: %s\n", rule);
    std::abort();
}

// "parse error at line L, column C: <kind>" with L and C from 1: the only
// form a JSON error takes, and it quotes nothing from the input.
inline bool is_parse_error_text(std::string_view text) {
    constexpr std::string_view kinds[] = {
        "syntax error",    "invalid string",      "unexpected end of input",        "trailing characters after the value",
        "unexpected byte", "number out of range", "nesting deeper than 127 levels",
    };
    const auto number = [&](std::string_view prefix) {
        if (!text.starts_with(prefix)) return false;
        text.remove_prefix(prefix.size());
        if (text.empty() || text.front() < '1' || text.front() > '9') return false;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') text.remove_prefix(1);
        return true;
    };
    if (!number("parse error at line ") || !number(", column ") || !text.starts_with(": ")) return false;
    text.remove_prefix(2);
    for (std::string_view kind : kinds) {
        if (text == kind) return true;
    }
    return false;
}

}  // namespace tarnwick::fuzz
