// The JSON reader used for daemon answers and the `status` output: any
// bytes either give a value that survives writing and reading back, or an
// error in the line/column form.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/json.h"
#include "fuzz_check.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = parse_json(text);
    if (!value) {
        fuzz::check(fuzz::is_parse_error_text(value.error()), "a parse error has the line/column form");
        return 0;
    }
    fuzz::check(!text.starts_with("\xEF\xBB\xBF"), "a byte-order mark is refused");
    fuzz::check(text.find('\0') == std::string_view::npos, "a zero byte is refused");
    const std::string written = to_json_text(value.value());
    auto again = parse_json(written);
    fuzz::check(again.ok(), "written JSON reads back");
    fuzz::check(again.ok() && again.value() == value.value(), "written JSON reads back as the same value");
    return 0;
}
