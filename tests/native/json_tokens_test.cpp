// The escape rules as every path of the structure pass applies them (to
// texts without quotes, so the escapes stand outside strings, where the
// pass checks them too), and the token checks the scripts.json walk uses,
// against expected answers and against parse_json itself.

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/json/json_escapes.h"
#include "core/json/json_tokens.h"
#include "core/place_cache/json_structure.h"

namespace tarnwick {
namespace {

struct EscapeCase {
    std::string text;
    bool valid;
};

// Whether each path of the structure pass this processor runs accepts the
// text as `valid` says; the first that does not is named.
::testing::AssertionResult every_path_says(const std::string& text, bool valid) {
    for (const StructurePath path : all_structure_paths) {
        if (!structure_path_runs_here(path)) continue;
        JsonStructure structure(path);
        if (structure.read(text) != valid)
            return ::testing::AssertionFailure() << structure_path_name(path) << " path does not say " << valid;
    }
    return ::testing::AssertionSuccess();
}

const std::vector<EscapeCase> escape_cases = {
    {"", true},
    {"plain text", true},
    {R"(\" \\ \/ \b \f \n \r \t)", true},
    {R"(\u0041 \u00e9 \uFFFF)", true},
    {R"(\uD83D\uDE00 \udbff\udfff)", true},
    {R"(\\\\)", true},
    {R"(\x)", false},
    {R"(\U0041)", false},
    {R"(\')", false},
    {R"(ends with \)", false},
    {R"(ends with \\\)", false},
    {R"(\u12)", false},
    {R"(\u12G4)", false},
    {R"(\uD800)", false},
    {R"(\uD800\n)", false},
    {R"(\uD800\u0041)", false},
    {R"(\uD800\uD800)", false},
    {R"(\uDC00)", false},
    {R"(\uDC00\uD800)", false},
    {std::string("zero \0 byte", 11), false},
    {std::string("\\\0", 2), false},
};

// Every case at offsets on both sides of the 64-byte blocks the vector check
// works in, with text after it or none.
TEST(JsonEscapes, EveryPathFollowsTheEscapeRules) {
    for (const auto& c : escape_cases) {
        for (std::size_t offset : {0, 1, 31, 60, 62, 63, 64, 65, 127, 128}) {
            for (const std::string& after : std::vector<std::string>{"", " tail", std::string(70, 'y')}) {
                // A case that ends in a lone backslash is valid only at the end.
                if (!after.empty() && c.text.ends_with('\\')) continue;
                const std::string text = std::string(offset, 'x') + c.text + after;
                SCOPED_TRACE(testing::Message()
                             << "case " << testing::PrintToString(c.text) << " at " << offset << " before " << after.size() << " bytes");
                EXPECT_TRUE(every_path_says(text, c.valid));
            }
        }
    }
}

// Runs of backslashes across block boundaries: an even run before a letter
// that is no escape leaves it alone, an odd one escapes it.
TEST(JsonEscapes, RunsOfBackslashes) {
    for (std::size_t start : {0, 50, 63}) {
        for (std::size_t run = 1; run <= 140; ++run) {
            const std::string text = std::string(start, 'a') + std::string(run, '\\') + "x" + std::string(start, 'b');
            SCOPED_TRACE(testing::Message() << run << " backslashes from " << start);
            EXPECT_TRUE(every_path_says(text, run % 2 == 0));
        }
    }
}

TEST(JsonEscapes, EveryByteAfterABackslash) {
    const std::string letters = "\"\\/bfnrtu";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        for (std::size_t offset : {0, 40, 63}) {
            const std::string text = std::string(offset, ' ') + '\\' + c + "0041";
            // A control character or a lone quote after a letter that is no
            // escape fails either way.
            const bool valid = byte != 0 && letters.find(c) != std::string::npos;
            EXPECT_TRUE(every_path_says(text, valid)) << "byte " << byte << " at " << offset;
        }
    }
}

TEST(JsonTokens, ScalarsFollowTheJsonReader) {
    const std::string big_integer = "1" + std::string(308, '0');  // 1e308
    const std::string too_big_integer = "1" + std::string(309, '0');
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0", true},
        {"-0", true},
        {"123", true},
        {"1.5", true},
        {"-1.5e10", true},
        {"1E+2", true},
        {"2e-5", true},
        {"18446744073709551616", true},
        {"1.7976931348623157e308", true},
        {big_integer, true},
        {"1e-999", true},  // too small for a double: it reads as 0
        {"0.000e-99999999999999999999", true},
        {"true", true},
        {"false", true},
        {"null", true},
        {"", false},
        {"01", false},
        {"-", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"1e+", false},
        {"+1", false},
        {"0x10", false},
        {"1e999", false},
        {"-1e999", false},
        {"1.7976931348623159e308", false},
        {too_big_integer, false},
        {"1e99999999999999999999", false},
        {"tru", false},
        {"truex", false},
        {"True", false},
        {"NaN", false},
        {"1 ", false},
    };
    for (const auto& [token, valid] : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(is_json_scalar(token), valid);
        // Inside an array, so that white space around the token is the
        // reader's concern only where the token carries it.
        if (!token.empty() && token != "1 ") {
            EXPECT_EQ(static_cast<bool>(parse_json("[" + token + "]")), valid);
        }
    }
}

TEST(JsonTokens, UnsignedIntegers) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"42", 42},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& [token, value] : cases) EXPECT_EQ(json_unsigned_token(token), value) << token;
}

TEST(JsonTokens, TrimsJsonSpaceOnly) {
    EXPECT_EQ(trim_json_space_end("12 \t\r\n"), "12");
    EXPECT_EQ(trim_json_space_end("12\f"), "12\f");
    EXPECT_EQ(trim_json_space_end(" \n"), "");
}

}  // namespace
}  // namespace tarnwick
