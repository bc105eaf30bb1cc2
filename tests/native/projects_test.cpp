/*
 * Checks list_projects and the readers that reduce a place's scripts.json to a count of scripts, a
 * total of bytes and an update time. The fixture lays out a cache folder under a temporary root,
 * and the list tests compare the rows that come back for it. Two tables of JSON texts go through
 * every structure path this processor can run and through a second route as well, so the readers
 * are held to the same figures. A reader that gives no value is compared as an all-zero summary,
 * which is also how an unreadable place shows in the list.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/commands.h"
#include "core/layout.h"
#include "core/projects.h"
#include "core/place_cache/scripts_summary.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

// A reader for each path of the structure pass this processor runs.
std::vector<std::pair<std::string, std::unique_ptr<ScriptsReader>>> every_reader() {
    std::vector<std::pair<std::string, std::unique_ptr<ScriptsReader>>> readers;
    for (const StructurePath path : all_structure_paths) {
        // Paths the processor cannot run are left out. The name travels with the reader so that a
        // failed expectation can say which path was wrong.
        if (structure_path_runs_here(path)) readers.emplace_back(structure_path_name(path), std::make_unique<ScriptsReader>(path));
    }
    return readers;
}

class ProjectsTest : public ::testing::Test {
protected:
    test::TempDir root;
    // Members are initialised in the order they are declared: root must come before this one,
    // which uses its path, and context after it. The member shares its name with the namespace,
    // but a name before "::" is looked up among namespaces and types only, so test::join still
    // works.
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());
    const Context& context = test.context;

    std::string place(const std::string& id) { return test::join(place_cache_dir(context), id); }
    // No value leaves the place without a scripts.json, which is not the same as an empty string:
    // that would write an empty file.
    void add_place(const std::string& id, std::optional<std::string> scripts_json) {
        test::make_folder(place(id));
        if (scripts_json) test::write_text(test::join(place(id), "scripts.json"), *scripts_json);
    }
    std::vector<std::string> ids(const Json& list) {
        std::vector<std::string> result;
        for (const Json& row : list) result.push_back(row["placeId"]);
        return result;
    }
};

TEST_F(ProjectsTest, NoCacheFolderGivesAnEmptyList) {
    EXPECT_EQ(to_json_text(list_projects(context)), "[]");
    // The command must agree with the direct call: a missing cache folder is a success with an
    // empty list, not an error.
    const CommandAnswer answer = run_command(context, "list_projects", "{}");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "[]");
    // A file where the cache folder should be is no list either.
    test::write_text(place_cache_dir(context), "x");
    EXPECT_EQ(to_json_text(list_projects(context)), "[]");
}

TEST_F(ProjectsTest, SummarizesAPlace) {
    // Of the three scripts the second is deleted, so its 5 bytes and its entry drop out. The third
    // counts but has no size, which leaves 2 scripts and 10 bytes.
    add_place("12345", R"({"updatedAt":"2024-05-01T10:00:00Z","scripts":[
        {"size":10},{"size":5,"deleted":true},{"deleted":false}],"other":{"x":[1,2]}})");
    test::make_folder(test::join(repos_dir(context), "12345"));
    const Json list = list_projects(context);
    ASSERT_EQ(list.size(), 1u);
    // Comparing text and not values also fixes the order of the members. The paths go through
    // dump() so that they are quoted and escaped as in the answer, which matters for backslashes
    // in Windows paths.
    const std::string expected = std::string("{\"placeId\":\"12345\",\"placeDir\":") + Json(path_text(place("12345"))).dump() +
                                 ",\"repoDir\":" + Json(path_text(test::join(repos_dir(context), "12345"))).dump() +
                                 ",\"hasRepo\":true,\"scriptsCount\":2,\"totalBytes\":10,\"updatedAt\":\"2024-05-01T10:00:00Z\"}";
    EXPECT_EQ(to_json_text(list[0]), expected);
}

TEST_F(ProjectsTest, ReadsOnlyWhatItTrusts) {
    struct Case {
        const char* name;
        std::string json;
        ScriptsSummary expected;
    };
    // Expected values are count, bytes and updatedAt. Only the boolean true deletes, so "yes" and
    // 1 leave 2 scripts with 4 + 1 = 5 bytes. A size of the wrong kind adds nothing, but its
    // script still counts. The two large sizes stop at the 64-bit maximum; wrapping round would
    // give 9223372036854775806. Bad JSON voids the whole summary, even figures that stood before
    // the error. The outer object is one level of nesting, so 126 brackets make 127 levels and
    // pass, while 127 make 128 and fail.
    const Case cases[] = {
        {"deleted must be the boolean true",
         R"({"scripts":[{"deleted":"yes","size":4},{"deleted":1,"size":1},{"deleted":true,"size":9}]})",
         {2, 5, {}}},
        {"sizes must be non-negative integers",
         R"({"scripts":[{"size":12.0},{"size":-3},{"size":"7"},{"size":1e2},{"size":-0},{"size":3}]})",
         {6, 3, {}}},
        {"elements that are not objects count", R"({"scripts":[1,"a",null,[],{"size":2}]})", {5, 2, {}}},
        {"large sizes", R"({"scripts":[{"size":18446744073709551615},{"size":9223372036854775807}]})", {2, 18446744073709551615ull, {}}},
        {"an integer beyond 64 bits adds nothing",
         R"({"scripts":[{"size":18446744073709551616},{"size":1}],"updatedAt":"u"})",
         {2, 1, "u"}},
        {"scripts not an array", R"({"scripts":{"a":{"size":1}},"updatedAt":"2024"})", {0, 0, "2024"}},
        {"updatedAt not a string", R"({"scripts":[],"updatedAt":20240501})", {0, 0, {}}},
        {"not an object", R"([{"scripts":[{"size":1}]}])", {0, 0, {}}},
        {"trailing comma", R"({"scripts":[{"size":1},],"updatedAt":"x"})", {0, 0, {}}},
        {"a second value", R"({"scripts":[{"size":1}],"updatedAt":"x"} {})", {0, 0, {}}},
        {"empty file", "", {0, 0, {}}},
        {"invalid UTF-8", "{\"scripts\":[{\"size\":1}],\"updatedAt\":\"\xFF\"}", {0, 0, {}}},
        {"nested 128 deep",
         (std::string(R"({"scripts":[{"size":1}],"updatedAt":"x","deep":)") + std::string(127, '[') + std::string(127, ']') + "}"),
         {0, 0, {}}},
        {"nested 127 deep",
         (std::string(R"({"scripts":[{"size":1}],"updatedAt":"x","deep":)") + std::string(126, '[') + std::string(126, ']') + "}"),
         {1, 1, "x"}},
        {"white space around", " \n{\"scripts\":[{\"size\":1}]}\r\n\t", {1, 1, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Readers are made anew for each text, so nothing an earlier text left behind can affect
        // the result.
        for (auto& [name, reader] : every_reader()) {
            EXPECT_EQ(reader->summarize(c.json).value_or(ScriptsSummary{}), c.expected) << name;
        }
        // The slow reader agrees with the fast one.
        auto parsed = parse_json(c.json);
        // A text that does not parse stands for the zero summary here too, which lets one expected
        // value serve both routes.
        EXPECT_EQ(parsed ? summarize_scripts(parsed.value()) : ScriptsSummary{}, c.expected);
    }
}

// One rule for each way of the fast reader and for the JSON reader it
// falls back to; a huge integer anywhere must not change the figures.
TEST_F(ProjectsTest, BothReadersFollowOneRule) {
    using namespace std::string_literals;
    // This is 2 to the power 64, one more than an unsigned 64-bit integer holds. The leading comma
    // lets it follow an existing member.
    const std::string huge = R"(,"unrelated":18446744073709551616)";
    struct Case {
        const char* name;
        std::string json;
        ScriptsSummary expected;
    };
    const Case cases[] = {
        {"a repeated scripts member: the last counts", R"({"scripts":[{"size":1}],"scripts":[{"size":2},{"size":3}]})", {2, 5, {}}},
        {"repeated members in a script", R"({"scripts":[{"size":1,"size":4,"deleted":true,"deleted":false}]})", {1, 4, {}}},
        {"a repeated updatedAt", R"({"updatedAt":"a","scripts":[],"updatedAt":"b"})", {0, 0, "b"}},
        {"a repeated updatedAt that ends as no string", R"({"updatedAt":"a","updatedAt":1})", {0, 0, {}}},
        {"a zero byte after the value",
         R"({"scripts":[{"size":1}]})"
         "\0"s
         R"({"x":1})",
         {0, 0, {}}},
        {"a zero byte after white space",
         R"({"scripts":[{"size":1}]} )"
         "\0"s,
         {0, 0, {}}},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         R"({"scripts":[{"size":1}]})",
         {0, 0, {}}},
        {"member names written with escapes",
         R"({"scripts":[{"s\u0069ze":7,"\u0064eleted":false}],"upd\u0061tedAt":"\u0041\n"})",
         {1, 7, "A\n"}},
        {"white space everywhere", " { \"scripts\" : [ { \"size\" : 3 , \"deleted\" : true } , { \"size\" : 4 } ] }\n", {1, 4, {}}},
        {"a bad escape in a source text", R"({"scripts":[{"size":1,"source":"a\qb"}]})", {0, 0, {}}},
        {"a lone surrogate in a source text", R"({"scripts":[{"size":1,"source":"\uD800 "}]})", {0, 0, {}}},
        {"a surrogate pair in a source text", R"({"scripts":[{"size":1,"source":"\uD83D\uDE00"}]})", {1, 1, {}}},
        {"a tab inside a string", "{\"scripts\":[{\"size\":1,\"source\":\"a\tb\"}]}", {0, 0, {}}},
        {"a closing brace too many", R"({"scripts":[{"size":1}]}})", {0, 0, {}}},
        {"a number too large for a double", R"({"scripts":[{"size":1,"x":1e999}]})", {0, 0, {}}},
        {"a number too small for a double", R"({"scripts":[{"size":1,"x":1e-999}]})", {1, 1, {}}},
        {"a literal cut short", R"({"scripts":[{"size":1,"deleted":tru}]})", {0, 0, {}}},
        {"a number with a leading zero", R"({"scripts":[{"size":01}]})", {0, 0, {}}},
        {"deleted and size as other values",
         R"({"scripts":[{"deleted":{"a":true},"size":[1]},{"deleted":"true","size":"2"}]})",
         {2, 0, {}}},
    };
    for (const auto& c : cases) {
        // Each text runs as it stands and then with the huge member put before its last closing
        // brace: {"scripts":[]} would become {"scripts":[],"unrelated":18446744073709551616}.
        // Every text in the table needs a closing brace, or the insert would have no position and
        // throw.
        for (const bool with_huge : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (with_huge ? ", with a huge integer" : ""));
            std::string json = c.json;
            // The huge integer goes inside the top-level object, before its
            // closing brace; the broken cases stay broken.
            if (with_huge) json.insert(json.rfind('}'), huge);
            for (auto& [name, reader] : every_reader()) {
                EXPECT_EQ(reader->summarize(json).value_or(ScriptsSummary{}), c.expected) << name;
            }
            // This goes through the text entry point, so the choice between the fast reader and
            // the JSON reader is tested along with their figures.
            EXPECT_EQ(summarize_scripts_text(json).value_or(ScriptsSummary{}), c.expected);
        }
    }
}

TEST_F(ProjectsTest, UnreadableOrMissingScriptsGiveZeroRows) {
    add_place("no-file", std::nullopt);
    add_place("folder-instead", std::nullopt);
    test::make_folder(test::join(place("folder-instead"), "scripts.json"));
    // The comma before the last brace makes this invalid JSON, so the script of size 1 must not be
    // counted.
    add_place("bad", "{\"scripts\":[{\"size\":1}],}");
    const Json list = list_projects(context);
    // A place whose scripts cannot be read keeps its row; only its figures fall to zero and its
    // time to null.
    ASSERT_EQ(list.size(), 3u);
    for (const Json& row : list) {
        EXPECT_EQ(row["scriptsCount"], 0u);
        EXPECT_EQ(row["totalBytes"], 0u);
        EXPECT_TRUE(row["updatedAt"].is_null());
        EXPECT_EQ(row["hasRepo"], false);
    }
}

#ifndef _WIN32
// A scripts.json that is no regular file counts as unreadable: a FIFO with
// no writer would block the open for ever, and a link to /dev/zero would
// never end.
TEST_F(ProjectsTest, OnlyRegularFilesAreRead) {
    add_place("fifo", std::nullopt);
    ASSERT_EQ(::mkfifo(test::join(place("fifo"), "scripts.json").c_str(), 0600), 0);
    add_place("device", std::nullopt);
    ASSERT_TRUE(test::make_symlink("/dev/zero", test::join(place("device"), "scripts.json")));
    add_place("good", R"({"scripts":[{"size":4}],"updatedAt":"x"})");
    const Json list = list_projects(context);
    // Getting a list at all shows that neither special file held up the call. The good place leads
    // because it has an updatedAt; the others have none and follow by id.
    EXPECT_EQ(ids(list), (std::vector<std::string>{"good", "device", "fifo"}));
    for (const Json& row : list) {
        const bool good = row["placeId"] == "good";
        EXPECT_EQ(row["scriptsCount"], good ? 1u : 0u);
        EXPECT_EQ(row["totalBytes"], good ? 4u : 0u);
    }
}
#endif

TEST_F(ProjectsTest, OnlyFoldersArePlaces) {
    test::make_folder(place_cache_dir(context));
    test::write_text(place("12345"), "a file, not a place");
    add_place("not-a-number", R"({"scripts":[]})");
    // Making links can fail on some systems, so the result is kept for the message. The dangling
    // link is no folder and stays out of the expected list whether or not it was made.
    const bool linked = test::make_symlink(test::join(root.path(), "nowhere"), place("dangling"));
    const bool linked_folder = test::make_symlink(place("not-a-number"), place("via-link"));
    std::vector<std::string> expected = {"not-a-number"};
    // A link to a folder is a place of its own under the link's name. Neither entry has a time, so
    // they sort by id and this one goes last.
    if (linked_folder) expected.push_back("via-link");
    EXPECT_EQ(ids(list_projects(context)), expected) << "links made: " << linked << linked_folder;
}

TEST_F(ProjectsTest, SortsByUpdatedAtThenPlaceId) {
    add_place("a-none", R"({"scripts":[]})");
    add_place("99", R"({"updatedAt":"2024-05-31T23:00:00Z"})");
    add_place("100", R"({"updatedAt":"2024-05-31T23:00:00Z"})");
    add_place("new", R"({"updatedAt":"2024-06-01"})");
    add_place("prefix", R"({"updatedAt":"2024-06"})");
    add_place("0-none", std::nullopt);
    add_place("\xC3\xA9-high-byte", R"({"updatedAt":"2024-05-31T23:00:00Z"})");
    // Times are compared as text, newest first: "2024-06-01" is greater than its prefix "2024-06",
    // and both beat May. Equal times fall back to the id in rising byte order, so "100" comes
    // before "99", and the byte 0xC3 must count as unsigned to come after the digits. Places
    // without a time go last, again by id.
    EXPECT_EQ(ids(list_projects(context)),
              (std::vector<std::string>{"new", "prefix", "100", "99", "\xC3\xA9-high-byte", "0-none", "a-none"}));
}

TEST_F(ProjectsTest, ARepoThatIsAFileCounts) {
    add_place("7", R"({"scripts":[]})");
    test::write_text(test::join(repos_dir(context), "7"), "file");
    // hasRepo asks only whether something exists at the path, not whether it is a folder.
    EXPECT_EQ(list_projects(context)[0]["hasRepo"], true);
}

TEST_F(ProjectsTest, NamesThatAreNotUnicodeShowReplacementCharacters) {
    const std::string name = test::invalid_unicode_name();
    if (!test::file_names_may_be_invalid_unicode()) GTEST_SKIP() << "this file system cannot hold such a name";
    add_place(name, R"({"scripts":[{"size":3}]})");
    const Json list = list_projects(context);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["placeId"], path_text(name));
    // EF BF BD is the replacement character U+FFFD in UTF-8. The shown id therefore cannot be
    // turned back into the folder's name.
    EXPECT_NE(list[0]["placeId"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    // The place's own file is still read through its real name.
    EXPECT_EQ(list[0]["totalBytes"], 3u);
    EXPECT_EQ(list[0]["placeDir"], path_text(place(name)));
}

}  // namespace
}  // namespace tarnwick
