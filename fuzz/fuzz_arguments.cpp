// Argument decoding: any argument text is decoded, or refused with a text
// that names the command and quotes nothing but the reader's line/column.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/arguments.h"
#include "core/text.h"
#include "fuzz_check.h"

using namespace tarnwick;

namespace {

void check_refusal(const std::string& error) {
    constexpr std::string_view prefix = "Command save_ai_config: ";
    fuzz::check(error.starts_with(prefix), "a refusal names the command");
    fuzz::check(is_valid_utf8(error), "a refusal is valid UTF-8");
    constexpr std::string_view not_json = "Command save_ai_config: arguments are not valid JSON: ";
    if (error.starts_with(not_json)) {
        fuzz::check(fuzz::is_parse_error_text(std::string_view(error).substr(not_json.size())), "a parse error has the line/column form");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Arguments arguments("save_ai_config", text);
    const auto tokens = arguments.optional_u32("aiMaxTokens");
    if (!tokens) {
        check_refusal(tokens.error());
    } else if (tokens.value()) {
        // A decoded value is the member's integer exactly.
        const auto parsed = parse_json(text);
        fuzz::check(parsed.ok() && parsed.value().is_object(), "a decoded argument comes from an object");
        const Json& member = parsed.value()["aiMaxTokens"];
        fuzz::check(member.is_number_integer() && member.get<std::uint64_t>() == *tokens.value(), "the value is the member's integer");
    }
    for (const char* name : {"provider", "apiKey", "model"}) {
        const auto value = arguments.string(name);
        if (!value) check_refusal(value.error());
    }
    if (const auto enabled = arguments.boolean("enabled"); !enabled) check_refusal(enabled.error());
    if (const auto payload = arguments.any("payload"); !payload) check_refusal(payload.error());
    return 0;
}
