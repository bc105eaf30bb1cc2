/*
 * Checks what parse_json accepts and how it words its refusals. An accepted text is written back
 * with to_json_text to compare it; a refused one must give a line, a column and a kind of error,
 * without the JSON library's own message prefix. Further tests fix the nesting limit and keep
 * pieces of the input out of the error text.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"

namespace tarnwick {
namespace {

// Builds balanced empty arrays: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJson, AcceptsOneValueWithWhiteSpaceAround) {
    auto value = parse_json(" \t\r\n{\"b\":1,\"a\":[true,null]} \n");
    ASSERT_TRUE(value.ok()) << value.error();
    // Members keep the order they came in.
    EXPECT_EQ(to_json_text(value.value()), R"({"b":1,"a":[true,null]})");
}

TEST(ParseJson, RefusalsNameLineAndColumn) {
    const char* cases[] = {"", "{\"a\":1} x", "[1,]", "{\n  \"a\": tru\n}", "\"\xFF\"", "{\"a\":1}{\"b\":2}"};
    for (const char* text : cases) {
        auto value = parse_json(text);
        ASSERT_FALSE(value.ok()) << text;
        EXPECT_NE(value.error().find("line "), std::string::npos) << value.error();
        EXPECT_NE(value.error().find("column "), std::string::npos) << value.error();
        EXPECT_EQ(value.error().find("[json.exception"), std::string::npos) << value.error();
    }
    EXPECT_NE(parse_json("{\n  \"a\": x\n}").error().find("line 2, column 8"), std::string::npos);
}

TEST(ParseJson, ErrorTextsComeFromThePositionAndTheKind) {
    using namespace std::string_literals;
    struct Case {
        // A std::string, not a char pointer, because some cases hold a zero byte that would end a
        // C string early.
        std::string text;
        const char* error;
    };
    // For a number out of range the column is that of its last character: in [1e999] the number
    // fills columns 2 to 6, so the error says 6. A bad byte or escape inside a string is placed
    // where reading stops, such as the q of \q at column 5.
    const Case cases[] = {
        {"", "parse error at line 1, column 1: unexpected end of input"},
        {"[1,\n", "parse error at line 2, column 1: unexpected end of input"},
        {"{\"a\":1} x", "parse error at line 1, column 9: trailing characters after the value"},
        {"[1,]", "parse error at line 1, column 4: syntax error"},
        {"{\n  \"a\": x\n}", "parse error at line 2, column 8: syntax error"},
        {"[\"a\tb\"]", "parse error at line 1, column 4: invalid string"},
        {"[\"a\\qb\"]", "parse error at line 1, column 5: invalid string"},
        {"[1 \"a\"]", "parse error at line 1, column 6: syntax error"},
        {"[1e999]", "parse error at line 1, column 6: number out of range"},
        {"{\"a\":1e999}", "parse error at line 1, column 10: number out of range"},
        // JSON text never holds a byte-order mark or a zero byte; the reader
        // would skip the one and stop at the other.
        {"\xEF\xBB\xBF{\"token\":\"t\"}", "parse error at line 1, column 1: unexpected byte"},
        {"{\"token\":\"t\"}\0garbage"s, "parse error at line 1, column 14: unexpected byte"},
        {"{\"token\":\"t\"}\n\0"s, "parse error at line 2, column 1: unexpected byte"},
        {"[1,\0]"s, "parse error at line 1, column 4: unexpected byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_json(c.text);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error(), c.error);
    }
}

TEST(ParseJson, NestsAtMost127Levels) {
    EXPECT_TRUE(parse_json(nested(127)).ok());
    // The 128th opening bracket is the first one too deep, and it stands at column 128.
    auto too_deep = parse_json(nested(128));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), "parse error at line 1, column 128: nesting deeper than 127 levels");
    // Brackets inside strings do not count.
    EXPECT_TRUE(parse_json("[\"" + std::string(200, '[') + "\"]").ok());
    // Objects count as levels too: one object around 127 arrays makes 128.
    EXPECT_FALSE(parse_json("{\"a\":" + nested(127) + "}").ok());
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The texts break in different ways: an open string, a bare word, a number run into letters, a cut
// escape and trailing characters. Each kind of error has its own chance to repeat the input, so
// each is searched for the marker word.
TEST(ParseJson, ErrorsNeverQuoteTheBadToken) {
    // A token answer cut off mid-string must not carry the secret into a log.
    for (const char* text : {R"({"token":"s3cret-value)", R"({"token":s3cret})", "[1, s3cret]", "[1e999s3cret]", "[\"s3cret\\u00\"]",
                             "{\"token\":\"s3cret\"} s3cret"}) {
        auto value = parse_json(text);
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().find("s3cret"), std::string::npos) << value.error();
    }
}

}  // namespace
}  // namespace tarnwick
