// Command lines for CreateProcessW: whatever the arguments hold, the child
// parses back exactly the arguments we meant.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "platform/win32_command_line.h"

namespace tarnwick::platform::win32 {
namespace {

// The arguments after the program, as Windows' own parser reads them.
std::vector<std::wstring> parse(const std::wstring& command_line) {
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> parsed(list, list + count);
    ::LocalFree(list);
    return parsed;
}

struct QuotingCase {
    const char* name;
    std::wstring argument;
    std::wstring quoted;
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.name; }

class QuotingTest : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(QuotingTest, QuotesOnlyWhatNeedsItAndParsesBack) {
    EXPECT_EQ(quote_argument(GetParam().argument), GetParam().quoted);
    const auto parsed = parse(build_command_line(L"C:\\daemon.exe", {GetParam().argument, L"next"}));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[1], GetParam().argument);
    EXPECT_EQ(parsed[2], L"next");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotingTest,
    ::testing::Values(QuotingCase{"plain_verb", L"status", L"status"},
                      QuotingCase{"url_dll_verb", L"url.dll,FileProtocolHandler", L"url.dll,FileProtocolHandler"},
                      QuotingCase{"empty", L"", L"\"\""}, QuotingCase{"space", L"C:\\My Apps\\x", L"\"C:\\My Apps\\x\""},
                      QuotingCase{"tab", L"a\tb", L"\"a\tb\""}, QuotingCase{"quote", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
                      QuotingCase{"backslashes_kept_without_quotes", L"C:\\dir\\", L"C:\\dir\\"},
                      QuotingCase{"trailing_backslash_in_quotes", L"C:\\My Dir\\", L"\"C:\\My Dir\\\\\""},
                      QuotingCase{"backslashes_before_quote", L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
                      QuotingCase{"url_with_query", L"https://example.test/download?a=1&b=2", L"https://example.test/download?a=1&b=2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineTest, ProgramPathWithSpacesIsOneQuotedToken) {
    const std::wstring program = L"C:\\Users\\Jo Smith\\AppData\\Local\\Programs\\Veltrane\\veltrane-daemon.exe";
    const std::wstring line = build_command_line(program, {L"start"});
    EXPECT_EQ(line, L"\"" + program + L"\" start");
    const auto parsed = parse(line);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], program);
    EXPECT_EQ(parsed[1], L"start");
}

TEST(CommandLineTest, ProgramWithoutBlanksStaysBare) {
    EXPECT_EQ(build_command_line(L"explorer.exe", {L"C:\\x y"}), L"explorer.exe \"C:\\x y\"");
}

}  // namespace
}  // namespace tarnwick::platform::win32
