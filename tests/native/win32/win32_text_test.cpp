// Wide text and WTF-8: every UTF-16 string, unpaired surrogates included,
// survives the round trip that paths and environment values take.

#include <gtest/gtest.h>

#include "core/layout.h"
#include "platform/platform.h"
#include "platform/win32_text.h"

namespace tarnwick::platform::win32 {
namespace {

// Both texts spell the same string, so one case checks both directions. The name becomes part of
// the test's name, where GoogleTest wants letters, digits and underscores and no duplicates.
struct RoundTrip {
    const char* name;
    std::wstring wide;
    std::string wtf8;
};

// GoogleTest finds this by argument lookup and prints the name of a failing case instead of the
// struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class WideTextTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WideTextTest, ConvertsBothWaysWithoutLoss) {
    EXPECT_EQ(wide_to_wtf8(GetParam().wide), GetParam().wtf8);
    EXPECT_EQ(wtf8_to_wide(GetParam().wtf8), GetParam().wide);
}

// A pair joins into one code point: D83D DE00 is U+1F600, four bytes. A surrogate on its own takes
// three, so D800 becomes ED A0 80. The "lone_high" literal is split because b is a hex digit and
// would be read into the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideTextTest,
    ::testing::Values(RoundTrip{"ascii", L"C:\\Users\\user", "C:\\Users\\user"}, RoundTrip{"two_byte", L"caf\u00e9", "caf\xC3\xA9"},
                      RoundTrip{"three_byte", L"\u65e5\u672c", "\xE6\x97\xA5\xE6\x9C\xAC"},
                      RoundTrip{"surrogate_pair", std::wstring{L'x', wchar_t(0xD83D), wchar_t(0xDE00)}, "x\xF0\x9F\x98\x80"},
                      RoundTrip{"lone_high", std::wstring{L'a', wchar_t(0xD800), L'b'},
                                "a\xED\xA0\x80"
                                "b"},
                      RoundTrip{"lone_low", std::wstring{wchar_t(0xDFFF)}, "\xED\xBF\xBF"},
                      RoundTrip{"low_then_high", std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xED\xB0\x80\xED\xA0\x80"},
                      RoundTrip{"high_at_end", std::wstring{L'z', wchar_t(0xDBFF)}, "z\xED\xAF\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideTextRulesTest, IllFormedBytesBecomeReplacementCharacters) {
    // FF starts no sequence and becomes one U+FFFD; the overlong C0 AF becomes two, one for each
    // byte.
    EXPECT_EQ(wtf8_to_wide("a\xFF"
                           "b"),
              L"a\uFFFDb");
    EXPECT_EQ(wtf8_to_wide("\xC3"), L"\uFFFD");            // cut short at the end
    EXPECT_EQ(wtf8_to_wide("\xC0\xAF"), L"\uFFFD\uFFFD");  // overlong
}

TEST(WideTextRulesTest, PathTextShowsAnUnpairedSurrogateAsOneReplacementCharacter) {
    const std::filesystem::path path(std::wstring{L'C', L':', L'\\', L'p', wchar_t(0xD800), L'q'});
    // The native text still holds D800, so the path comes back equal; path_text swaps it for EF BF
    // BD, which is U+FFFD.
    const std::string native = path_to_text(path);
    EXPECT_EQ(path_from_text(native), path);
    EXPECT_EQ(tarnwick::path_text(native), "C:\\p\xEF\xBF\xBDq");
}

}  // namespace
}  // namespace tarnwick::platform::win32
