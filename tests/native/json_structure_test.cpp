// Every path of the structure pass (AVX-512, AVX2 and bytewise, where this
// processor runs them) against a reference written here a byte at a time:
// UTF-8 over every short sequence at the edges of 64-byte blocks, and
// acceptance and token starts over generated texts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json/json_escapes.h"
#include "core/place_cache/json_structure.h"

namespace tarnwick {
namespace {

// Valid UTF-8 by the definition: shortest forms, no surrogates, nothing
// past U+10FFFF.
bool utf8_valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t point = 0;
        if (lead < 0x80) length = 1, point = lead;
        else if (lead >= 0xC0 && lead < 0xE0) length = 2, point = lead & 0x1F;
        else if (lead >= 0xE0 && lead < 0xF0) length = 3, point = lead & 0x0F;
        else if (lead >= 0xF0 && lead < 0xF8) length = 4, point = lead & 0x07;
        else return false;
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80) return false;
            point = point << 6 | (byte & 0x3F);
        }
        constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Every backslash starts an escape JSON allows.
bool escapes_valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        const std::size_t end = json_escape_end(text, i);
        if (end == 0) return false;
        i = end - 1;
    }
    return true;
}

bool is_operator(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ','; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The pass's answer worked out a byte at a time: nullopt where the text is
// refused, else the token starts and the end mark. A backslash outside a
// string is a token byte that takes the next byte with it, as inside.
std::optional<std::vector<std::uint32_t>> reference(std::string_view text) {
    if (!escapes_valid(text) || !utf8_valid(text)) return std::nullopt;
    std::vector<std::uint32_t> starts;
    bool in_string = false;
    bool in_token = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool control = static_cast<unsigned char>(c) < 0x20;
        if (in_string) {
            if (control) return std::nullopt;
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (control && !is_space(c)) return std::nullopt;
        const bool token_byte = !is_operator(c) && !is_space(c) && c != '"';
        if (is_operator(c) || c == '"' || (token_byte && !in_token)) starts.push_back(static_cast<std::uint32_t>(i));
        in_string = c == '"';
        in_token = token_byte;
        if (c == '\\') ++i;
    }
    if (in_string) return std::nullopt;
    starts.push_back(static_cast<std::uint32_t>(text.size()));
    return starts;
}

class JsonStructureTest : public ::testing::TestWithParam<StructurePath> {
protected:
    void SetUp() override {
        if (!structure_path_runs_here(GetParam())) GTEST_SKIP() << "this processor cannot run this path";
    }

    std::optional<std::vector<std::uint32_t>> read(std::string_view text) {
        const auto accepted = structure.read(text);
        EXPECT_TRUE(accepted.has_value());
        if (!accepted || !*accepted) return std::nullopt;
        const auto positions = structure.positions();
        return std::vector<std::uint32_t>(positions.begin(), positions.end());
    }

    JsonStructure structure{GetParam()};
};

// Every sequence of up to two bytes, and longer ones over every pair of
// first bytes and the edge values of the rest, inside a string, starting at each
// offset around a block edge.
TEST_P(JsonStructureTest, Utf8LikeTheDefinition) {
    std::vector<std::string> sequences;
    for (int a = 0x80; a < 0x100; ++a) {
        sequences.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 0x100; ++b) {
            if (b < 0x20 || b == '"' || b == '\\') continue;
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            sequences.push_back(two);
            if (a < 0xE0) continue;
            for (const int c : {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0}) sequences.push_back(two + static_cast<char>(c));
            if (a < 0xF0) continue;
            for (const int c : {0x41, 0x80, 0x9F, 0xBF}) {
                for (const int d : {0x41, 0x80, 0x8F, 0x90, 0xBF, 0xC3})
                    sequences.push_back(two + static_cast<char>(c) + static_cast<char>(d));
            }
        }
    }
    int refused = 0;
    for (const std::string& sequence : sequences) {
        const bool valid = utf8_valid(sequence);
        refused += valid ? 0 : 1;
        for (const std::size_t offset : {1, 62, 63, 64, 127}) {
            // The string may end at once or run on past the next edge.
            for (const std::size_t after : {0, 70}) {
                const std::string text = '"' + std::string(offset - 1, 'a') + sequence + std::string(after, 'b') + '"';
                const auto accepted = structure.read(text);
                ASSERT_TRUE(accepted.has_value());
                if (*accepted != valid) {
                    ADD_FAILURE() << "offset " << offset << ", " << after << " bytes after: " << ::testing::PrintToString(sequence);
                    return;
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_P(JsonStructureTest, TokenStartsAndRefusals) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<std::uint32_t>> expected;
    };
    using namespace std::string_literals;
    const std::string long_string = '"' + std::string(70, 'x') + "\\\"" + std::string(70, 'y') + '"';
    const Case cases[] = {
        {"members and elements", R"({"a":[1, true ,"x\"y"],"b":null})", {{0, 1, 4, 5, 6, 7, 9, 14, 15, 21, 22, 23, 26, 27, 31, 32}}},
        {"white space splits a token", "[1 2\t3]", {{0, 1, 3, 5, 6, 7}}},
        {"a token right after a string", R"(["a"b])", {{0, 1, 4, 5, 6}}},
        {"an escaped quote past a block edge", long_string + ",1", {{0, 144, 145, 146}}},
        {"nothing", "", {{0}}},
        {"white space only", " \r\n\t", {{4}}},
        {"an open string", R"(["a)", std::nullopt},
        {"an open string after an escaped quote", R"(["a\")", std::nullopt},
        {"a tab inside a string", "[\"a\tb\"]", std::nullopt},
        {"a zero byte outside strings", "[1]\0"s, std::nullopt},
        {"a form feed outside strings", "[1,\f2]", std::nullopt},
        {"a backslash at the very end", "\"a\\", std::nullopt},
        {"a bad escape", R"(["\x"])", std::nullopt},
        {"a lead byte at the very end", "[1]\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case also moves across the first block edge.
        for (const std::size_t shift : {0, 40, 63, 64}) {
            SCOPED_TRACE(std::string(c.name) + ", moved by " + std::to_string(shift));
            const std::string text = std::string(shift, ' ') + c.text;
            auto expected = c.expected;
            if (expected) {
                for (auto& position : *expected) position += static_cast<std::uint32_t>(shift);
            }
            EXPECT_EQ(read(text), expected);
            EXPECT_EQ(reference(text), expected);
        }
    }
}

// Texts made of the bytes that matter to the pass, in runs long enough to
// cross block edges, against the reference.
TEST_P(JsonStructureTest, GeneratedTextsLikeTheReference) {
    // Operators, quotes, escapes good and bad, tokens, white space, a control
    // character, UTF-8 whole and broken, and long runs.
    std::vector<std::string> pieces = {
        "{",           "}", "[",  "]", ":",  ",",  "\"",   "\\",       "\\\\",         "\\u00e9",          "\\uD83D\\uDE00",
        "\\n",         "a", "12", " ", "\n", "\t", "\x01", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3",
        "\xED\xA0\x80"};
    pieces.push_back(std::string(40, 'x'));
    pieces.push_back(std::string(64, ' '));
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) text += pieces[pick(random)];
        const auto expected = reference(text);
        accepted += expected ? 1 : 0;
        ASSERT_EQ(read(text), expected) << ::testing::PrintToString(text);
    }
    // The generator must reach both answers for the comparison to mean much.
    EXPECT_GT(accepted, 1000);
    EXPECT_LT(accepted, 19000);
}

TEST(JsonStructurePaths, TheFastestIsTheDefaultAndEachCanBeForced) {
    const StructurePath fastest = default_structure_path();
    EXPECT_TRUE(structure_path_runs_here(fastest));
    EXPECT_TRUE(structure_path_runs_here(StructurePath::bytewise));
    if (structure_path_runs_here(StructurePath::avx512)) EXPECT_EQ(fastest, StructurePath::avx512);
    else if (structure_path_runs_here(StructurePath::avx2)) EXPECT_EQ(fastest, StructurePath::avx2);
    else EXPECT_EQ(fastest, StructurePath::bytewise);
    for (const StructurePath path : all_structure_paths) {
        const std::string_view name = structure_path_name(path);
        EXPECT_EQ(structure_path_named(name), path);
        EXPECT_EQ(force_structure_path(path), structure_path_runs_here(path)) << name;
        EXPECT_EQ(default_structure_path(), structure_path_runs_here(path) ? path : fastest) << name;
        force_structure_path(fastest);
    }
    EXPECT_EQ(structure_path_named("sse2"), std::nullopt);
}

// A text of 4 GiB or more cannot be indexed by 32-bit offsets: the pass
// says so instead of reading it, and the reader falls back.
TEST(JsonStructurePaths, RefusesToIndexFourGibibytes) {
    const std::string_view huge("{}", std::size_t{1} << 32);  // never read
    JsonStructure structure;
    EXPECT_EQ(structure.read(huge), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Paths, JsonStructureTest, ::testing::ValuesIn(all_structure_paths),
                         [](const auto& info) { return std::string(structure_path_name(info.param)); });

}  // namespace
}  // namespace tarnwick
