// RepoPresence against a look at each path: whatever a repository entry is
// (folder, file, link, dangling link, a name the listing cannot answer
// for), and whatever the repos folder is (missing, a file, a link), the
// answer is path_exists's.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/layout.h"
#include "core/place_cache/repo_presence.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

enum class Kind { folder, file, link_to_folder, link_to_file, dangling_link, link_loop, missing };

struct Case {
    const char* name;
    Kind kind;
    bool exists;
};

const Case cases[] = {
    {"101", Kind::folder, true},       {"102", Kind::file, true},           {"103", Kind::link_to_folder, true},
    {"104", Kind::link_to_file, true}, {"105", Kind::dangling_link, false}, {"106", Kind::link_loop, false},
    {"107", Kind::missing, false},     {"place-1_a", Kind::folder, true},  // letters: looked at
    {"with space", Kind::file, true},  {"gone.", Kind::missing, false},
};

class RepoPresenceTest : public ::testing::Test {
protected:
    test::TempDir root;
    std::string repos = test::join(root.path(), "repos");
    std::string elsewhere = test::join(root.path(), "elsewhere");
    bool links = true;  // whether this system let the links be made

    void make(const std::string& at, Kind kind) {
        switch (kind) {
            case Kind::folder: test::make_folder(at); break;
            case Kind::file: test::write_text(at, "not a folder"); break;
            case Kind::link_to_folder: links &= test::make_symlink(test::join(elsewhere, "folder"), at); break;
            case Kind::link_to_file: links &= test::make_symlink(test::join(elsewhere, "file"), at); break;
            case Kind::dangling_link: links &= test::make_symlink(test::join(elsewhere, "nothing"), at); break;
            case Kind::link_loop: links &= test::make_symlink(at, at); break;
            case Kind::missing: break;
        }
    }

    void make_repos(const std::string& folder) {
        test::make_folder(test::join(elsewhere, "folder"));
        test::write_text(test::join(elsewhere, "file"), "a file");
        test::make_folder(folder);
        for (const Case& c : cases) make(test::join(folder, c.name), c.kind);
    }

    static bool looked_at(const std::string& folder, const char* name) {
        return platform::path_exists(platform::path_from_text(join_path(folder, name, platform::path_separator())));
    }

    // Every case through RepoPresence over `folder`, against a look at the
    // path and, when given, the expected answer.
    void expect_each(const std::string& folder, std::optional<bool> all = std::nullopt) {
        const RepoPresence presence(folder);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const bool exists = presence.exists(platform::path_from_text(c.name).native());
            EXPECT_EQ(exists, looked_at(folder, c.name));
            if (links || c.kind == Kind::folder || c.kind == Kind::file || c.kind == Kind::missing) {
                EXPECT_EQ(exists, all.value_or(c.exists));
            }
        }
    }
};

TEST_F(RepoPresenceTest, EachKindOfEntryAnswersAsALook) {
    make_repos(repos);
    expect_each(repos);
}

TEST_F(RepoPresenceTest, AReposFolderReachedByALink) {
    make_repos(test::join(root.path(), "real-repos"));
    if (!test::make_symlink(test::join(root.path(), "real-repos"), repos)) GTEST_SKIP() << "no symbolic links here";
    expect_each(repos);
}

TEST_F(RepoPresenceTest, NoReposFolderMeansNoRepos) {
    expect_each(repos, false);
    test::write_text(repos, "a file where the folder would be");
    expect_each(repos, false);
}

}  // namespace
}  // namespace tarnwick
