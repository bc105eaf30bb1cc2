#include <gtest/gtest.h>

#include "core/text.h"

namespace tarnwick {
namespace {

constexpr const char* fffd = "\xEF\xBF\xBD";

struct LossyCase {
    std::string bytes;
    bool surrogates_as_one;
    std::string expected;
};

TEST(Utf8Lossy, ReplacesEachIllFormedSequence) {
    const std::string r = fffd;
    const LossyCase cases[] = {
        {"plain ascii", false, "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false, "a" + r + "b"},
        {"\xC3", false, r},  // truncated at the end
        {"\xE2\x82"
         "x",
         false, r + "x"},                            // truncated sequence is one replacement
        {"\xC0\xAF", false, r + r},                  // overlong form
        {"\xF4\x90\x80\x80", false, r + r + r + r},  // beyond U+10FFFF
        {"\xED\xA0\x80", false, r + r + r},          // surrogate in raw bytes
        {"x\xED\xA0\x80y", true, "x" + r + "y"},     // WTF-8 surrogate: one replacement
        {"\xED\x9F\xBF", true, "\xED\x9F\xBF"},      // U+D7FF is fine
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes, c.surrogates_as_one), c.expected) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected) << c.bytes;
    }
}

TEST(IsBlank, OnlyUnicodeWhiteSpaceCounts) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\r\n\v\f"));
    EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // no-break space, ideographic space, line separator
    EXPECT_FALSE(is_blank(" 1 "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero width space is not white space
    EXPECT_FALSE(is_blank(" \xFF"));
}

}  // namespace
}  // namespace tarnwick
