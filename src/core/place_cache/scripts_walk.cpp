#include "core/place_cache/scripts_walk.h"

#include <string>
#include <utility>

#include "core/json/json.h"
#include "core/json/json_tokens.h"

namespace tarnwick {
namespace {

class Walk {
public:
    Walk(std::string_view text, std::span<const std::uint32_t> positions)
        : text_(text), at_(positions.data()), end_(positions.data() + positions.size() - 1) {}

    // The byte the next token starts with; a zero byte at the end mark (the
    // text holds none).
    char next() const { return at_ < end_ ? text_[*at_] : '\0'; }
    bool at_end() const { return at_ == end_; }

    // Steps over a value, checking it; `depth` counts the arrays and
    // objects around it. For a number or literal, `token` (when given) gets
    // its text; for anything else it is left empty.
    bool value(int depth, std::string_view* token = nullptr) {
        switch (next()) {
            case '{': return object(depth, [this](std::string_view, int inner) { return value(inner); });
            case '[': return array(depth, [this](int inner) { return value(inner); });
            case '"': ++at_; return true;
            case '\0': return false;
            default: return scalar(token);
        }
    }

    // An object, with `member(name, depth)` stepping over each member's
    // value. The caller has seen the {.
    template <class Member>
    bool object(int depth, Member member) {
        return list(depth, '}', [&](int inner) {
            const auto name = member_name();
            return name && member(*name, inner);
        });
    }

    // An array, with `element(depth)` stepping over each element. The
    // caller has seen the [.
    template <class Element>
    bool array(int depth, Element element) {
        return list(depth, ']', element);
    }

    // The string value at the next token, unescaped; nullopt when there is
    // none there.
    std::optional<std::string> string_value() {
        if (next() != '"') return std::nullopt;
        const std::string_view quoted = quoted_string();
        ++at_;
        return unescape(quoted);
    }

private:
    // The items of an object or array up to `close`, with `item(depth)`
    // stepping over each; the caller has seen the opening bracket.
    template <class Item>
    bool list(int depth, char close, Item item) {
        if (depth >= max_json_depth) return false;
        ++at_;
        if (next() == close) {
            ++at_;
            return true;
        }
        while (true) {
            if (!item(depth + 1)) return false;
            if (!comma()) return closed_by(close);
        }
    }

    // A number, true, false or null: its text runs to the next token, less
    // the white space before it.
    bool scalar(std::string_view* token) {
        const std::string_view text = trim_json_space_end(text_.substr(at_[0], at_[1] - at_[0]));
        if (!is_json_scalar(text)) return false;
        if (token != nullptr) *token = text;
        ++at_;
        return true;
    }

    // The string starting at the next token, quotes included. Only white
    // space can stand between its closing quote and the next token (anything
    // else would have started a token of its own), so the closing quote is
    // the last one before that token, found without scanning the string.
    std::string_view quoted_string() const {
        std::size_t close = at_[1] - 1;
        while (text_[close] != '"') --close;
        return text_.substr(at_[0], close + 1 - at_[0]);
    }

    static std::optional<std::string> unescape(std::string_view quoted) {
        const auto parsed = parse_json(quoted);
        if (!parsed || !parsed.value().is_string()) return std::nullopt;
        return parsed.value().get<std::string>();
    }

    // A member's name and the colon after it. Names are compared unescaped,
    // but only a name that holds a backslash needs unescaping.
    std::optional<std::string_view> member_name() {
        if (next() != '"') return std::nullopt;
        const std::string_view quoted = quoted_string();
        ++at_;
        if (next() != ':') return std::nullopt;
        ++at_;
        const std::string_view name = quoted.substr(1, quoted.size() - 2);
        if (name.find('\\') == std::string_view::npos) return name;
        auto unescaped = unescape(quoted);
        if (!unescaped) return std::nullopt;
        unescaped_name_ = std::move(*unescaped);
        return unescaped_name_;
    }

    // After a member or element: true on a comma, another follows.
    bool comma() {
        if (next() != ',') return false;
        ++at_;
        return true;
    }

    bool closed_by(char close) {
        if (next() != close) return false;
        ++at_;
        return true;
    }

    std::string_view text_;
    const std::uint32_t* at_;
    const std::uint32_t* end_;
    std::string unescaped_name_;
};

// One element of the scripts array, counted unless it is marked deleted.
bool read_script(Walk& walk, int depth, ScriptsSummary& summary) {
    if (walk.next() != '{') {
        ++summary.scripts_count;
        return walk.value(depth);
    }
    bool deleted = false;
    std::optional<std::uint64_t> size;
    const bool valid = walk.object(depth, [&](std::string_view name, int inner) {
        // Where a name repeats, the last member counts.
        // The name may not outlive the walk over its value.
        const bool is_deleted = name == "deleted";
        const bool is_size = name == "size";
        std::string_view token;
        if (!walk.value(inner, &token)) return false;
        if (is_deleted) deleted = token == "true";
        if (is_size) size = json_unsigned_token(token);
        return true;
    });
    if (!valid) return false;
    if (!deleted) {
        ++summary.scripts_count;
        if (size) add_saturating(summary.total_bytes, *size);
    }
    return true;
}

bool read_scripts(Walk& walk, int depth, ScriptsSummary& summary) {
    summary.scripts_count = 0;
    summary.total_bytes = 0;
    if (walk.next() != '[') return walk.value(depth);
    return walk.array(depth, [&](int inner) { return read_script(walk, inner, summary); });
}

bool read_updated_at(Walk& walk, int depth, ScriptsSummary& summary) {
    summary.updated_at.reset();
    if (walk.next() != '"') return walk.value(depth);
    summary.updated_at = walk.string_value();
    return summary.updated_at.has_value();
}

// The root value: the figures come from an object; any other value is
// checked and gives none.
bool read_root(Walk& walk, ScriptsSummary& summary) {
    if (walk.next() != '{') return walk.value(0);
    return walk.object(0, [&](std::string_view name, int depth) {
        if (name == "scripts") return read_scripts(walk, depth, summary);
        if (name == "updatedAt") return read_updated_at(walk, depth, summary);
        return walk.value(depth);
    });
}

}  // namespace

std::optional<ScriptsSummary> walk_scripts(std::string_view text, std::span<const std::uint32_t> positions) {
    Walk walk(text, positions);
    ScriptsSummary summary;
    if (!read_root(walk, summary) || !walk.at_end()) return std::nullopt;
    return summary;
}

}  // namespace tarnwick
