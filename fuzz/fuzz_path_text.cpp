// Path text: native text survives the round trip through a path unchanged,
// and its display text is valid UTF-8 that keeps every well-formed character
// and shows U+FFFD for every bad byte (or, in WTF-8, every unpaired
// surrogate).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/layout.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "platform/platform.h"

using namespace tarnwick;

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The display text with every U+FFFD taken out.
std::string without_replacements(std::string text) {
    for (auto at = text.find(replacement); at != std::string::npos; at = text.find(replacement, at)) text.erase(at, replacement.size());
    return text;
}

// True when `part` can be had from `whole` by dropping bytes.
bool is_subsequence(std::string_view part, std::string_view whole) {
    std::size_t i = 0;
    for (const char c : whole) {
        if (i < part.size() && part[i] == c) ++i;
    }
    return i == part.size();
}

void check_display_text(std::string_view native, const std::string& display) {
    fuzz::check(is_valid_utf8(display), "display text is valid UTF-8");
    if (is_valid_utf8(native) && native.find("\xED\xA0") == std::string_view::npos) {
        fuzz::check(display == native, "valid text is shown unchanged");
    } else {
        fuzz::check(display.find(replacement) != std::string::npos, "bad bytes show U+FFFD");
    }
    fuzz::check(is_subsequence(without_replacements(display), native), "display text only drops or replaces bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view native(reinterpret_cast<const char*>(data), size);
    // Zero bytes end a native path name; no path holds one.
    if (native.find('\0') != std::string_view::npos) return 0;
    if (platform::native_text_form() == platform::NativeTextForm::bytes) {
        fuzz::check(platform::path_to_text(platform::path_from_text(native)) == native, "native text round-trips");
    }
    check_display_text(native, path_text(native));
    check_display_text(native, utf8_lossy(native, true));
    check_display_text(native, utf8_lossy(native, false));
    return 0;
}
