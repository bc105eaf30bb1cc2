// The fast scripts.json reader. The figures sit in a few small members,
// while almost all the bytes are the scripts' source texts, so the reader
// checks the whole document without copying any of it. With AVX-512, one
// pass (json_structure) checks escapes, UTF-8, control characters and
// closed strings and indexes the tokens, and scripts_walk reads the figures.
// Elsewhere the same work takes simdjson:
//   - the escape check (json_escapes) looks at every backslash and refuses
//     zero bytes;
//   - simdjson's structural pass checks UTF-8, control characters in
//     strings and that strings are closed, and indexes the structure;
//   - a walk over that index checks the grammar, every number and literal,
//     the depth limit and that nothing follows the value, and reads the
//     figures on the way.
// Only member names that hold escapes, and updatedAt, are unescaped.

#include <simdjson.h>

#include <algorithm>
#include <bit>

#include "core/json_escapes.h"
#include "core/json_structure.h"
#include "core/json_tokens.h"
#include "core/scripts_summary.h"
#include "core/scripts_walk.h"

namespace tarnwick {

namespace od = simdjson::ondemand;

struct ScriptsReader::Fast {
    bool structure_pass = true;
    JsonStructure structure;
    od::parser parser;
};

namespace {

bool check_value(od::value value, int depth, std::string_view* token = nullptr);

bool check_object(od::object object, int depth) {
    for (auto field : object) {
        od::value value;
        if (field.value().get(value) != simdjson::SUCCESS || !check_value(value, depth)) return false;
    }
    return true;
}

bool check_array(od::array array, int depth) {
    for (auto element : array) {
        od::value value;
        if (element.get(value) != simdjson::SUCCESS || !check_value(value, depth)) return false;
    }
    return true;
}

// A number, true, false or null: its text without the white space after it.
std::optional<std::string_view> scalar_token(od::value& value) {
    const std::string_view token = trim_json_space_end(value.raw_json_token());
    if (!is_json_scalar(token)) return std::nullopt;
    return token;
}

// Walks a value to its end, checking it; `depth` counts the arrays and
// objects around it. For a number or literal, `token` (when given) gets its
// text; for anything else it is left empty.
bool check_value(od::value value, int depth, std::string_view* token) {
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
        case od::json_type::object: {
            od::object object;
            return depth < max_json_depth && value.get_object().get(object) == simdjson::SUCCESS && check_object(object, depth + 1);
        }
        case od::json_type::array: {
            od::array array;
            return depth < max_json_depth && value.get_array().get(array) == simdjson::SUCCESS && check_array(array, depth + 1);
        }
        case od::json_type::string: {
            od::raw_json_string string;
            return value.get_raw_json_string().get(string) == simdjson::SUCCESS;
        }
        default: {
            const auto scalar = scalar_token(value);
            if (scalar && token != nullptr) *token = *scalar;
            return scalar.has_value();
        }
    }
}

// Whether the value is of this type; an error counts as no.
bool is_type(od::value& value, od::json_type expected) {
    od::json_type type;
    return value.type().get(type) == simdjson::SUCCESS && type == expected;
}

// A member's name. Names are compared unescaped, but only a name that
// holds a backslash needs unescaping.
std::optional<std::string_view> member_name(od::field& field) {
    const char* const start = field.key().raw();
    const char* end = start;
    bool escaped = false;
    while (*end != '"') {
        if (*end == '\\') {
            escaped = true;
            ++end;
        }
        ++end;
    }
    if (!escaped) return std::string_view(start, static_cast<std::size_t>(end - start));
    std::string_view name;
    if (field.unescaped_key().get(name) != simdjson::SUCCESS) return std::nullopt;
    return name;
}

// One element of the scripts array, counted unless it is marked deleted.
bool read_script(od::value value, int depth, ScriptsSummary& summary) {
    if (!is_type(value, od::json_type::object)) {
        ++summary.scripts_count;
        return check_value(value, depth);
    }
    od::object object;
    if (depth >= max_json_depth || value.get_object().get(object) != simdjson::SUCCESS) return false;
    bool deleted = false;
    std::optional<std::uint64_t> size;
    for (auto result : object) {
        od::field field;
        if (std::move(result).get(field) != simdjson::SUCCESS) return false;
        const auto name = member_name(field);
        std::string_view token;
        if (!name || !check_value(field.value(), depth + 1, &token)) return false;
        // Where a name repeats, the last member counts.
        if (*name == "deleted") deleted = token == "true";
        if (*name == "size") size = json_unsigned_token(token);
    }
    if (!deleted) {
        ++summary.scripts_count;
        if (size) add_saturating(summary.total_bytes, *size);
    }
    return true;
}

bool read_scripts(od::value value, int depth, ScriptsSummary& summary) {
    summary.scripts_count = 0;
    summary.total_bytes = 0;
    if (!is_type(value, od::json_type::array)) return check_value(value, depth);
    od::array array;
    if (depth >= max_json_depth || value.get_array().get(array) != simdjson::SUCCESS) return false;
    for (auto element : array) {
        od::value script;
        if (element.get(script) != simdjson::SUCCESS || !read_script(script, depth + 1, summary)) return false;
    }
    return true;
}

bool read_updated_at(od::value value, int depth, ScriptsSummary& summary) {
    summary.updated_at.reset();
    if (!is_type(value, od::json_type::string)) return check_value(value, depth);
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return false;
    summary.updated_at = std::string(text);
    return true;
}

bool read_root_object(od::object object, ScriptsSummary& summary) {
    for (auto result : object) {
        od::field field;
        if (std::move(result).get(field) != simdjson::SUCCESS) return false;
        const auto name = member_name(field);
        if (!name) return false;
        od::value& value = field.value();
        bool valid = false;
        if (*name == "scripts") valid = read_scripts(value, 1, summary);
        else if (*name == "updatedAt") valid = read_updated_at(value, 1, summary);
        else valid = check_value(value, 1);
        if (!valid) return false;
    }
    return true;
}

// The root value: the figures come from an object; any other value is
// checked and gives none.
bool read_root(od::document& document, ScriptsSummary& summary) {
    od::json_type type;
    if (document.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
        case od::json_type::object: {
            od::object object;
            return document.get_object().get(object) == simdjson::SUCCESS && read_root_object(object, summary);
        }
        case od::json_type::array: {
            od::array array;
            return document.get_array().get(array) == simdjson::SUCCESS && check_array(array, 1);
        }
        case od::json_type::string: {
            od::raw_json_string string;
            return document.get_raw_json_string().get(string) == simdjson::SUCCESS;
        }
        default: {
            std::string_view token;
            return document.raw_json_token().get(token) == simdjson::SUCCESS && is_json_scalar(trim_json_space_end(token));
        }
    }
}

// Whether the root value, read to its end, is the last thing in the text.
// raw_json() steps over what is left of the root value and ends where the
// next token starts, which is the end of the text when there is none.
bool nothing_follows(od::document& document, std::string_view text) {
    std::string_view root;
    if (document.raw_json().get(root) != simdjson::SUCCESS) return false;
    return root.data() + root.size() == text.data() + text.size();
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

ScriptsReader::ScriptsReader(ScriptsReaderWay way) : fast_(std::make_unique<Fast>()) {
    fast_->structure_pass = way == ScriptsReaderWay::fastest;
}
ScriptsReader::~ScriptsReader() = default;

std::size_t scripts_read_padding() { return simdjson::SIMDJSON_PADDING; }

std::optional<ScriptsSummary> ScriptsReader::summarize(std::string& text) {
    if (text.starts_with(byte_order_mark)) return std::nullopt;
    if (const auto structure = fast_->structure_pass ? fast_->structure.read(text) : std::nullopt) {
        if (!*structure) return std::nullopt;
        return walk_scripts(text, fast_->structure.positions());
    }
    if (!json_escapes_valid(text)) return std::nullopt;
    // Room for the next files of about this size too, so that the parser's
    // buffers are not made again for each slightly larger one.
    if (fast_->parser.capacity() < text.size() &&
        fast_->parser.allocate(std::max<std::size_t>(std::bit_ceil(text.size()), 1 << 20)) != simdjson::SUCCESS) {
        return summarize_scripts_text(text);
    }
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    od::document document;
    if (fast_->parser.iterate(text.data(), text.size(), text.capacity()).get(document) != simdjson::SUCCESS) return std::nullopt;
    ScriptsSummary summary;
    if (!read_root(document, summary) || !nothing_follows(document, text)) return std::nullopt;
    return summary;
}

}  // namespace tarnwick
