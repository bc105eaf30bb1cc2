#include "core/json/json.h"

#include <cstddef>

namespace tarnwick {
namespace {

// Why reading stopped. The error text is built from this and the position
// alone: the library's own messages quote the input, and a cut-off token
// answer must not carry its secret into a log.
enum class ParseFailure {
    syntax,           // a token that does not fit the grammar there
    invalid_string,   // a bad escape, control character or byte inside a string
    end_of_input,     // the text ended inside the value
    trailing,         // more than white space after the value
    unexpected_byte,  // a zero byte or a byte-order mark, which JSON never holds
    number_out_of_range,
    too_deep,
};

const char* describe(ParseFailure failure) {
    switch (failure) {
        case ParseFailure::syntax: return "syntax error";
        case ParseFailure::invalid_string: return "invalid string";
        case ParseFailure::end_of_input: return "unexpected end of input";
        case ParseFailure::trailing: return "trailing characters after the value";
        case ParseFailure::unexpected_byte: return "unexpected byte";
        case ParseFailure::number_out_of_range: return "number out of range";
        case ParseFailure::too_deep: return "nesting deeper than 127 levels";
    }
    return "syntax error";
}

// "parse error at line L, column C: <kind>" for the byte at `offset` (from
// 0; the end of the text counts as one more byte). Lines and columns are
// counted from 1, columns in bytes.
std::string failure_text(std::string_view text, std::size_t offset, ParseFailure failure) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1) + ": " + describe(failure);
}

struct Failure {
    std::size_t offset = 0;
    ParseFailure kind = ParseFailure::syntax;
};

// A SAX reader of nlohmann::json (`Base`: the DOM builder, or the acceptor
// that builds nothing) with a depth limit, and the place and kind of a parse
// error kept instead of thrown.
template <typename Base>
class LimitedParser : public Base {
public:
    using typename Base::number_float_t;
    using typename Base::number_integer_t;
    using typename Base::number_unsigned_t;
    using typename Base::string_t;

    template <typename... BaseArguments>
    explicit LimitedParser(std::string_view text, BaseArguments&&... arguments)
        : Base(std::forward<BaseArguments>(arguments)...), text_(text) {}

    bool null() { return scalar() && Base::null(); }
    bool boolean(bool value) { return scalar() && Base::boolean(value); }
    bool number_integer(number_integer_t value) { return scalar() && Base::number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return scalar() && Base::number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& raw) { return scalar() && Base::number_float(value, raw); }
    bool string(string_t& value) { return scalar() && Base::string(value); }
    bool start_object(std::size_t length) { return enter() && Base::start_object(length); }
    bool start_array(std::size_t length) { return enter() && Base::start_array(length); }
    bool end_object() { return leave() && Base::end_object(); }
    bool end_array() { return leave() && Base::end_array(); }

    // `position` counts the bytes read, the one that failed included.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        failure_ = Failure{position > 0 ? position - 1 : 0, classify(position, error)};
        return false;
    }

    const Failure& failure() const { return failure_; }

private:
    bool scalar() {
        if (depth_ == 0) complete_ = true;
        return true;
    }
    bool enter() {
        if (++depth_ > max_json_depth) {
            failure_ = Failure{too_deep_offset(), ParseFailure::too_deep};
            return false;
        }
        return true;
    }
    bool leave() {
        if (--depth_ == 0) complete_ = true;
        return true;
    }

    ParseFailure classify(std::size_t position, const nlohmann::detail::exception& error) const {
        if (error.id == 406) return ParseFailure::number_out_of_range;
        // The reader takes a zero byte for the end of the text.
        if (position > 0 && position <= text_.size() && text_[position - 1] == '\0') return ParseFailure::unexpected_byte;
        if (position > text_.size()) return ParseFailure::end_of_input;
        if (complete_) return ParseFailure::trailing;
        if (position > 0 && inside_string(position - 1)) return ParseFailure::invalid_string;
        return ParseFailure::syntax;
    }

    // Whether the byte at `offset` lies inside a string, after its opening
    // quote and before its closing one (a whole string in the wrong place
    // fails at its closing quote). The text before it was read without
    // error, so its quotes and escapes are well formed.
    bool inside_string(std::size_t offset) const {
        bool in_string = false;
        bool escaped = false;
        for (std::size_t i = 0; i < offset; ++i) {
            const char c = text_[i];
            if (!in_string) in_string = c == '"';
            else if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        }
        return in_string && (escaped || text_[offset] != '"');
    }

    // Where the bracket that opens one level too many stands.
    std::size_t too_deep_offset() const {
        int depth = 0;
        bool in_string = false;
        bool escaped = false;
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (in_string) {
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if ((c == '[' || c == '{') && ++depth > max_json_depth) {
                return i;
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return text_.size();
    }

    std::string_view text_;
    int depth_ = 0;
    bool complete_ = false;
    Failure failure_;
};

using LimitedDomParser = LimitedParser<nlohmann::detail::json_sax_dom_parser<Json>>;
using LimitedAcceptor = LimitedParser<nlohmann::detail::json_sax_acceptor<Json>>;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Reads `text` through `sax`, which has been given the same text.
template <typename Sax>
Result<void> read_json(std::string_view text, Sax& sax) {
    // The reader would skip a leading byte-order mark; JSON text holds none.
    if (text.starts_with(byte_order_mark)) return Error{failure_text(text, 0, ParseFailure::unexpected_byte)};
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception&) {
        // The SAX interface reports every parse error by value; nothing else
        // is thrown while reading, but no exception may leave this function.
        return Error{failure_text(text, text.size(), ParseFailure::syntax)};
    }
    if (!parsed) return Error{failure_text(text, sax.failure().offset, sax.failure().kind)};
    // The reader stops at a zero byte as if the text ended there.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) {
        return Error{failure_text(text, zero, ParseFailure::unexpected_byte)};
    }
    return {};
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
    Json root;
    LimitedDomParser sax(text, root, false);
    if (auto read = read_json(text, sax); !read) return Error{read.error()};
    return root;
}

Result<void> check_json(std::string_view text) {
    LimitedAcceptor sax(text);
    return read_json(text, sax);
}

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_json_text(const SortedJson& value) { return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace); }

std::string json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number with a fraction or exponent";
        default: return "an unsupported value";
    }
}

}  // namespace tarnwick
