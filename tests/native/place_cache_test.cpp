// list_projects with the window's place cache: every answer equal to a full
// read's, while an unchanged file is not read again. Files are made old
// enough to be trusted by setting their write time back, the way a cache
// the daemon wrote minutes ago looks.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/place_cache/place_cache.h"
#include "core/projects.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

class PlaceCacheTest : public ::testing::Test {
protected:
    test::TempDir root;
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());
    Context cached = with_cache(test.context);
    PlaceCache& cache = *cached.place_cache;

    static Context with_cache(Context context) {
        context.place_cache = std::make_shared<PlaceCache>();
        return context;
    }

    std::string file(const std::string& id) { return test::join(test::join(place_cache_dir(cached), id), "scripts.json"); }
    std::filesystem::path path(const std::string& id) { return platform::path_from_text(file(id)); }

    // Writes the file in place (the same file id), as an editor would.
    void rewrite_in_place(const std::string& id, const std::string& text) {
        std::ofstream out(path(id), std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        ASSERT_TRUE(out.good());
    }

    void age(const std::string& id, std::chrono::seconds by = std::chrono::hours(1)) {
        std::filesystem::last_write_time(path(id), std::filesystem::file_time_type::clock::now() - by);
    }

    // The cached answer, checked against a full read of the same cache.
    Json refresh() {
        const Json answer = list_projects(cached);
        EXPECT_EQ(to_json_text(answer), to_json_text(list_projects(test.context)));
        return answer;
    }
};

std::string scripts(int size, const std::string& updated_at) {
    return R"({"scripts":[{"size":)" + std::to_string(size) + R"(}],"updatedAt":")" + updated_at + R"("})";
}

TEST_F(PlaceCacheTest, AnUnchangedCacheIsNotReadAgain) {
    for (const char* id : {"1", "2", "3"}) {
        test::write_text(file(id), scripts(10, "2024-05-01"));
        age(id);
    }
    test::make_folder(test::join(place_cache_dir(cached), "no-file"));
    refresh();
    EXPECT_EQ(cache.files_read(), 4u);  // the folder without a file is tried each time
    EXPECT_EQ(cache.size(), 3u);
    const Json again = refresh();
    EXPECT_EQ(cache.files_read(), 1u);
    EXPECT_EQ(again.size(), 4u);
    // One changed file is the only one read.
    test::write_text(file("2"), scripts(20, "2024-06-01"));
    age("2");
    EXPECT_EQ(refresh()[0]["totalBytes"], 20u);
    EXPECT_EQ(cache.files_read(), 2u);
}

// Each way the daemon or a user may change a file while keeping its size,
// with the write time set back to exactly what it was, as a file system
// with coarse times would show it.
TEST_F(PlaceCacheTest, ChangesThatKeepSizeAndWriteTimeAreSeen) {
    struct Case {
        const char* name;
        bool by_rename;  // a new file renamed over the old one, else written in place
        bool aged;       // the old version was old enough to be trusted
    };
    const Case cases[] = {
        {"rewritten in place within the same tick", false, false},
        {"replaced by rename", true, true},
        {"replaced by rename within the same tick", true, false},
        {"rewritten in place long after", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_text(file("7"), scripts(11, "2024-05-01"));
        if (c.aged) age("7");
        EXPECT_EQ(refresh()[0]["totalBytes"], 11u);
        const auto written = std::filesystem::last_write_time(path("7"));
        const std::string changed = scripts(22, "2024-05-02");
        if (c.by_rename) test::write_text(file("7"), changed);
        else rewrite_in_place("7", changed);
        std::filesystem::last_write_time(path("7"), written);
        EXPECT_EQ(refresh()[0]["totalBytes"], 22u);
        EXPECT_EQ(refresh()[0]["updatedAt"], "2024-05-02");
    }
}

TEST_F(PlaceCacheTest, APlaceRemovedAndAddedBack) {
    test::write_text(file("5"), scripts(1, "2024-05-01"));
    test::write_text(file("6"), scripts(2, "2024-05-02"));
    age("5");
    age("6");
    refresh();
    const auto written = std::filesystem::last_write_time(path("5"));
    std::filesystem::remove_all(path("5").parent_path());
    EXPECT_EQ(refresh().size(), 1u);
    EXPECT_EQ(cache.size(), 1u);  // the place that went is dropped
    test::write_text(file("5"), scripts(3, "2024-05-03"));
    std::filesystem::last_write_time(path("5"), written);
    const Json back = refresh();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]["placeId"], "5");
    EXPECT_EQ(back[0]["totalBytes"], 3u);
}

// A file that stops being readable, a folder that takes a file's place and
// a cache folder that goes: each answer is a full read's.
TEST_F(PlaceCacheTest, FilesThatGoOrTurnIntoSomethingElse) {
    test::write_text(file("a"), scripts(4, "2024-05-01"));
    test::write_text(file("b"), scripts(5, "2024-05-02"));
    age("a");
    age("b");
    refresh();
    std::filesystem::remove(path("a"));
    std::filesystem::remove(path("b"));
    std::filesystem::create_directory(path("b"));
    const Json changed = refresh();
    ASSERT_EQ(changed.size(), 2u);
    for (const Json& row : changed) EXPECT_EQ(row["scriptsCount"], 0u);
    std::filesystem::remove_all(platform::path_from_text(place_cache_dir(cached)));
    EXPECT_EQ(refresh().size(), 0u);
    EXPECT_EQ(cache.size(), 0u);
}

std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> ids;
    for (const Json& row : list) ids.push_back(row["placeId"].get<std::string>());
    return ids;
}

// Rows taken from the cache and rows read again sort together: after each
// change the answer is in order, and a refresh with nothing changed keeps it.
TEST_F(PlaceCacheTest, TheOrderFollowsEveryChange) {
    const auto place = [&](const std::string& id, const std::string& updated_at) {
        test::write_text(file(id), scripts(1, updated_at));
        age(id);
    };
    place("1", "2024-05-01");
    place("2", "2024-05-03");
    place("3", "2024-05-02");
    const std::vector<std::string> first = {"2", "3", "1"};
    EXPECT_EQ(ids(refresh()), first);
    EXPECT_EQ(ids(refresh()), first);
    place("1", "2024-06-01");
    EXPECT_EQ(ids(refresh()), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(ids(refresh()), (std::vector<std::string>{"1", "2", "3"}));
    std::filesystem::remove_all(path("2").parent_path());
    EXPECT_EQ(ids(refresh()), (std::vector<std::string>{"1", "3"}));
    place("4", "2024-07-01");
    place("2", "2024-05-03");
    EXPECT_EQ(ids(refresh()), (std::vector<std::string>{"4", "1", "2", "3"}));
    EXPECT_EQ(ids(refresh()), (std::vector<std::string>{"4", "1", "2", "3"}));
    EXPECT_EQ(cache.files_read(), 0u);
}

// hasRepo is looked up on every refresh, also for a place whose file is
// not read again.
TEST_F(PlaceCacheTest, ARepositoryThatComesOrGoesIsSeenAtOnce) {
    test::write_text(file("8"), scripts(1, "2024-05-01"));
    age("8");
    EXPECT_EQ(refresh()[0]["hasRepo"], false);
    const std::string repo = test::join(repos_dir(cached), "8");
    test::make_folder(repo);
    EXPECT_EQ(refresh()[0]["hasRepo"], true);
    EXPECT_EQ(cache.files_read(), 0u);
    std::filesystem::remove(platform::path_from_text(repo));
    test::write_text(repo, "a file counts too");
    EXPECT_EQ(refresh()[0]["hasRepo"], true);
    std::filesystem::remove(platform::path_from_text(repo));
    EXPECT_EQ(refresh()[0]["hasRepo"], false);
    EXPECT_EQ(cache.files_read(), 0u);
}

// The command's text form: each change between two refreshes, after a
// refresh that handed back the kept text, gives a full read's text. Every
// change here changes the answer, so handing back the kept text would fail.
enum class Change {
    rewritten_in_place,
    replaced_by_rename,
    removed_and_added_back,
    place_added,
    place_removed,
    stray_file_becomes_a_place,
    repository_appears,
    repository_goes,
    repository_link_target_appears,
};

struct ChangeCase {
    const char* name;  // a test name: letters, digits and '_'
    Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class TextRefreshTest : public PlaceCacheTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    // Three places written an hour ago, a repository for the second, and a
    // file beside the places that is no place.
    void SetUp() override {
        write_place("1", "2024-05-01");
        write_place("2", "2024-05-02");
        write_place("3", "2024-05-03");
        test::make_folder(repo("2"));
        test::write_text(stray(), "not a place");
    }

    std::string repo(const std::string& id) { return test::join(repos_dir(cached), id); }
    std::string stray() { return test::join(place_cache_dir(cached), "notes"); }

    // Every place's file has the same size, whatever its updatedAt.
    void write_place(const std::string& id, const std::string& updated_at) {
        test::write_text(file(id), scripts(10, updated_at));
        age(id);
    }

    std::string refresh_text() {
        const std::string text = list_projects_text(cached);
        EXPECT_EQ(text, to_json_text(list_projects(test.context)));
        return text;
    }

    // Makes the change, with refreshes on the way where it has steps.
    // False when this system cannot make it.
    bool make(Change change) {
        const auto written = std::filesystem::last_write_time(path("1"));
        switch (change) {
            case Change::rewritten_in_place:
                rewrite_in_place("1", scripts(10, "2024-05-09"));
                std::filesystem::last_write_time(path("1"), written);
                return true;
            case Change::replaced_by_rename:
                test::write_text(file("1"), scripts(10, "2024-05-09"));
                std::filesystem::last_write_time(path("1"), written);
                return true;
            case Change::removed_and_added_back:
                std::filesystem::remove_all(path("1").parent_path());
                refresh_text();
                test::write_text(file("1"), scripts(10, "2024-05-09"));
                std::filesystem::last_write_time(path("1"), written);
                return true;
            case Change::place_added: write_place("4", "2024-05-04"); return true;
            case Change::place_removed: std::filesystem::remove_all(path("3").parent_path()); return true;
            case Change::stray_file_becomes_a_place:
                std::filesystem::remove(platform::path_from_text(stray()));
                write_place("notes", "2024-05-05");
                return true;
            case Change::repository_appears: test::make_folder(repo("1")); return true;
            case Change::repository_goes: std::filesystem::remove(platform::path_from_text(repo("2"))); return true;
            case Change::repository_link_target_appears: {
                const std::string target = test::join(root.path(), "elsewhere");
                if (!test::make_symlink(target, repo("3"))) return false;
                refresh_text();  // a link to nothing: no repository yet
                test::make_folder(target);
                return true;
            }
        }
        return false;
    }
};

TEST_P(TextRefreshTest, EachChangeGivesAFullReadsText) {
    refresh_text();
    const std::string kept = refresh_text();
    EXPECT_EQ(cache.files_read(), 0u);
    if (!make(GetParam().change)) GTEST_SKIP() << "this system does not allow symbolic links here";
    EXPECT_NE(refresh_text(), kept);
    refresh_text();  // and the text kept after the change is handed back right
    EXPECT_EQ(cache.files_read(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Changes, TextRefreshTest,
                         ::testing::Values(ChangeCase{"RewrittenInPlace", Change::rewritten_in_place},
                                           ChangeCase{"ReplacedByRename", Change::replaced_by_rename},
                                           ChangeCase{"RemovedAndAddedBack", Change::removed_and_added_back},
                                           ChangeCase{"PlaceAdded", Change::place_added}, ChangeCase{"PlaceRemoved", Change::place_removed},
                                           ChangeCase{"StrayFileBecomesAPlace", Change::stray_file_becomes_a_place},
                                           ChangeCase{"RepositoryAppears", Change::repository_appears},
                                           ChangeCase{"RepositoryGoes", Change::repository_goes},
                                           ChangeCase{"RepositoryLinkTargetAppears", Change::repository_link_target_appears}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text over a file too new to trust, and over list_projects calls that
// come between text refreshes: each is a full read's.
TEST_F(PlaceCacheTest, TextAndRowsRefreshesMixed) {
    test::write_text(file("1"), scripts(1, "2024-05-01"));
    test::write_text(file("2"), scripts(2, "2024-05-02"));
    age("1");
    const auto text = [&] {
        EXPECT_EQ(list_projects_text(cached), to_json_text(list_projects(test.context)));
        return cache.files_read();
    };
    EXPECT_EQ(text(), 2u);
    EXPECT_EQ(text(), 1u);  // the new file is read each time
    age("2");
    text();
    refresh();
    test::make_folder(test::join(repos_dir(cached), "1"));
    text();
    refresh();
    EXPECT_EQ(text(), 0u);
}

// What a refresh saw, against the listing the kept text was made from:
// any difference, the order of the entries too, means no kept text.
class KeptAnswerTest : public ::testing::Test {
protected:
    using Seen = PlaceCache::Seen;
    static PlaceCache::Name name(const char* text) { return std::filesystem::path(text).native(); }

    PlaceCache cache;
    std::vector<platform::FolderEntry> entries = {
        {name("a"), platform::EntryKind::folder}, {name("b"), platform::EntryKind::link}, {name("x"), platform::EntryKind::other}};
    std::vector<Seen> seen = {Seen{identity(1), false}, Seen{identity(2), true}, Seen{}};

    static platform::FileIdentity identity(std::uint64_t index) {
        platform::FileIdentity identity;
        identity.size = 10;
        identity.write_time_ns = 1'000'000'000;
        identity.change_time_ns = 1'000'000'000;
        identity.file_index = index;
        return identity;
    }

    void keep(const std::vector<Seen>& kept_seen) {
        cache.begin_refresh("places\nrepos");
        cache.end_refresh(0);
        cache.keep_answer(entries, kept_seen, "[the answer]");
    }
};

TEST_F(KeptAnswerTest, OnlyTheSameListingGetsTheKeptText) {
    keep(seen);
    using Listing = std::pair<std::vector<platform::FolderEntry>, std::vector<Seen>>;
    struct Case {
        const char* name;
        void (*change)(Listing&);
    };
    const Case cases[] = {
        {"the order of two places",
         [](Listing& l) {
             std::swap(l.first[0], l.first[1]);
             std::swap(l.second[0], l.second[1]);
         }},
        {"a name", [](Listing& l) { l.first[0].name = name("c"); }},
        {"a kind", [](Listing& l) { l.first[2].kind = platform::EntryKind::folder; }},
        {"a file's size", [](Listing& l) { l.second[0].identity->size += 1; }},
        {"a file's change time", [](Listing& l) { l.second[1].identity->change_time_ns += 1; }},
        {"a file that went", [](Listing& l) { l.second[1].identity.reset(); }},
        {"a repository that came", [](Listing& l) { l.second[0].has_repo = true; }},
        {"a repository that went", [](Listing& l) { l.second[1].has_repo = false; }},
        {"an entry more",
         [](Listing& l) {
             l.first.push_back({name("y"), platform::EntryKind::other});
             l.second.emplace_back();
         }},
        {"an entry less",
         [](Listing& l) {
             l.first.pop_back();
             l.second.pop_back();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing changed{entries, seen};
        c.change(changed);
        EXPECT_EQ(cache.unchanged_answer(changed.first, changed.second), std::nullopt);
    }
    EXPECT_EQ(cache.unchanged_answer(entries, seen), "[the answer]");
}

TEST_F(KeptAnswerTest, NoTextIsKeptOverAPlaceThatIsReadEachTime) {
    std::vector<Seen> without_file = seen;
    without_file[0].identity.reset();
    keep(without_file);
    EXPECT_EQ(cache.unchanged_answer(entries, without_file), std::nullopt);
}

TEST_F(KeptAnswerTest, ARefreshThatBuildsItsAnswerOrOtherFoldersForgetTheText) {
    keep(seen);
    cache.begin_refresh("places\nrepos");
    cache.end_refresh(0);
    EXPECT_EQ(cache.unchanged_answer(entries, seen), std::nullopt);
    keep(seen);
    cache.begin_refresh("other places\nrepos");
    EXPECT_EQ(cache.unchanged_answer(entries, seen), std::nullopt);
}

TEST(PlaceCacheTrust, OnlyFilesWrittenWellBeforeTheReadAreKept) {
    const std::int64_t read_at = 1'000'000'000'000'000'000;
    const auto written = [](std::int64_t at) {
        platform::FileIdentity identity;
        identity.write_time_ns = at;
        return identity;
    };
    EXPECT_TRUE(PlaceCache::trusted(written(read_at - PlaceCache::settle_ns), read_at));
    EXPECT_FALSE(PlaceCache::trusted(written(read_at - PlaceCache::settle_ns + 1), read_at));
    EXPECT_FALSE(PlaceCache::trusted(written(read_at + 5'000'000'000), read_at));  // a clock behind the file system's
}

}  // namespace
}  // namespace tarnwick
