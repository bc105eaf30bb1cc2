#include "core/arguments.h"

#include <limits>

namespace tarnwick {
namespace {

// The text of a top-level member's number as it was written, when the reader
// made a double of it. An integer beyond 64 bits becomes a double too, and
// only its text tells it apart from a number with a fraction or exponent.
// Like the reader, the last of repeated members counts.
class FloatMemberText final : public nlohmann::json_sax<Json> {
public:
    explicit FloatMemberText(std::string_view name) : name_(name) {}
    const std::optional<std::string>& text() const { return text_; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t& raw) override {
        if (depth_ == 1 && in_member_) text_ = raw;
        return value();
    }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t& key) override {
        if (depth_ == 1) {
            in_member_ = key == name_;
            if (in_member_) text_.reset();
        }
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value() {
        if (depth_ == 1) in_member_ = false;
        return true;
    }
    bool enter() {
        ++depth_;
        return true;
    }
    bool leave() {
        if (--depth_ == 1) in_member_ = false;
        return true;
    }

    std::string name_;
    int depth_ = 0;
    bool in_member_ = false;
    std::optional<std::string> text_;
};

std::optional<std::string> float_member_text(std::string_view json_text, std::string_view name) {
    FloatMemberText sax(name);
    try {
        Json::sax_parse(json_text.begin(), json_text.end(), &sax);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return sax.text();
}

bool is_integer_text(std::string_view number) { return number.find_first_of(".eE") == std::string_view::npos; }

}  // namespace

Arguments::Arguments(std::string_view command, std::string_view json_text) : command_(command), text_(json_text) {}

Error Arguments::refuse(std::string_view name, std::string_view reason) const {
    return Error{"Command " + command_ + ": invalid argument " + std::string(name) + ": " + std::string(reason)};
}

Result<const Json*> Arguments::member(std::string_view name, bool required) {
    if (!parsed_) parsed_.emplace(parse_json(text_));
    if (!parsed_->ok()) return Error{"Command " + command_ + ": arguments are not valid JSON: " + parsed_->error()};
    const Json& object = parsed_->value();
    if (!object.is_object()) return Error{"Command " + command_ + ": arguments must be a JSON object, found " + json_kind(object)};
    const auto found = object.find(std::string(name));
    if (found == object.end()) {
        if (required) return refuse(name, "missing");
        return static_cast<const Json*>(nullptr);
    }
    return &*found;
}

Result<std::string> Arguments::string(std::string_view name) {
    auto found = member(name, true);
    if (!found) return Error{found.error()};
    const Json& value = *found.value();
    if (!value.is_string()) return refuse(name, "expected a string, found " + json_kind(value));
    return value.get<std::string>();
}

Result<Json> Arguments::any(std::string_view name) {
    auto found = member(name, true);
    if (!found) return Error{found.error()};
    return *found.value();
}

Result<bool> Arguments::boolean(std::string_view name) {
    auto found = member(name, true);
    if (!found) return Error{found.error()};
    const Json& value = *found.value();
    if (!value.is_boolean()) return refuse(name, "expected a boolean, found " + json_kind(value));
    return value.get<bool>();
}

Result<std::optional<std::uint32_t>> Arguments::optional_u32(std::string_view name) {
    auto found = member(name, false);
    if (!found) return Error{found.error()};
    if (found.value() == nullptr || found.value()->is_null()) return std::optional<std::uint32_t>{};
    const Json& value = *found.value();
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    const std::string expected = "expected an integer from 0 to 4294967295, found ";
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        const auto number = value.get<std::uint64_t>();
        if (number > max) return refuse(name, expected + "an integer above 4294967295");
        return std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
    }
    if (value.is_number_integer()) return refuse(name, expected + "a negative integer");
    if (value.is_number_float()) {
        // An integer written without fraction or exponent, too large for the
        // reader's 64 bits.
        const auto written = float_member_text(text_, name);
        if (written && is_integer_text(*written)) {
            return refuse(name, expected + (written->starts_with('-') ? "a negative integer" : "an integer above 4294967295"));
        }
    }
    return refuse(name, expected + json_kind(value));
}

}  // namespace tarnwick
