/*
 * Exercises the platform layer against the real operating system: whole files, folders, path text,
 * child processes and the owner check on a loopback port. Every test gets a fresh fixture with its
 * own temporary folder, builds paths as text and converts them with path_from_text for the
 * platform call. Calls report failure in their result, so ok() is asserted before value() or
 * error() is read. Tests that start programs end by checking that no child process is left
 * unreaped.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

// The regex must match the whole text, so a message has to stand before the number and nothing may
// follow the bracket: "No such file (os error 2)" passes, a bare "(os error 2)" does not.
bool looks_like_os_error(const std::string& text) { return std::regex_match(text, std::regex(".+ \\(os error [0-9]+\\)")); }

class PlatformTest : public ::testing::Test {
protected:
    test::TempDir root;
    std::string at(std::string_view name) { return test::join(root.path(), name); }
};

TEST_F(PlatformTest, OsErrorTextHasTheFixedForm) {
    EXPECT_TRUE(looks_like_os_error(platform::os_error_text(2))) << platform::os_error_text(2);
    EXPECT_NE(platform::os_error_text(2).find("(os error 2)"), std::string::npos);
}

TEST_F(PlatformTest, WholeFilesRoundTripAndReplaceWithoutLeftovers) {
    const auto file = platform::path_from_text(at("data.bin"));
    // The length 6 is needed because the second byte is zero; without it the string would end
    // after "a". The zero, the CR LF pair and the byte 0xFF would each show up a read or write
    // that treats the data as text.
    const std::string bytes("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(platform::write_file(file, bytes).ok());
    // The second write meets an existing file. Reading back 12 bytes proves replacement, since
    // appending would give 18.
    ASSERT_TRUE(platform::write_file(file, bytes + bytes).ok());
    auto read = platform::read_file(file, 64);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), bytes + bytes);
    // The second argument of read_file asks for spare room behind the content: 12 bytes read with
    // 64 asked for need a capacity of at least 76, while size() stays 12.
    EXPECT_GE(read.value().capacity(), read.value().size() + 64);
    auto listed = platform::list_folder(platform::path_from_text(root.path()));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().size(), 1u);  // no temporary file left beside it
}

TEST_F(PlatformTest, FileErrorsAreOsErrorTexts) {
    auto missing = platform::read_file(platform::path_from_text(at("missing")));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(looks_like_os_error(missing.error())) << missing.error();
    // A folder exists but has no bytes to read, so this must fail like a missing file and not give
    // an empty string.
    auto folder = platform::read_file(platform::path_from_text(root.path()));
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(looks_like_os_error(folder.error())) << folder.error();
    auto unlisted = platform::list_folder(platform::path_from_text(at("missing")));
    ASSERT_FALSE(unlisted.ok());
    EXPECT_TRUE(looks_like_os_error(unlisted.error())) << unlisted.error();
    // The parent folder is missing, and write_file must report that instead of creating it.
    auto into_nowhere = platform::write_file(platform::path_from_text(test::join(at("missing"), "f")), "x");
    ASSERT_FALSE(into_nowhere.ok());
    EXPECT_TRUE(looks_like_os_error(into_nowhere.error())) << into_nowhere.error();
    EXPECT_FALSE(platform::path_exists(platform::path_from_text(at("missing"))));
}

TEST_F(PlatformTest, FoldersAreCreatedWithTheirParents) {
    const auto deep = platform::path_from_text(test::join(test::join(at("a"), "b"), "c"));
    ASSERT_TRUE(platform::create_folders(deep).ok());
    ASSERT_TRUE(platform::create_folders(deep).ok());  // existing is fine
    EXPECT_TRUE(platform::is_folder(deep));
    test::write_text(at("file"), "x");
    auto over_file = platform::create_folders(platform::path_from_text(test::join(at("file"), "sub")));
    EXPECT_FALSE(over_file.ok());
    EXPECT_FALSE(platform::is_folder(platform::path_from_text(at("file"))));
    EXPECT_TRUE(platform::path_exists(platform::path_from_text(at("file"))));
}

TEST_F(PlatformTest, PathTextRoundTrips) {
    const std::string name = at(test::invalid_unicode_name());
    // The conversion is checked before the skip because it needs no file on disk.
    EXPECT_EQ(platform::path_to_text(platform::path_from_text(name)), name);
    if (!test::file_names_may_be_invalid_unicode()) GTEST_SKIP() << "this file system cannot hold such a name";
    test::write_text(name, "odd");
    EXPECT_EQ(platform::read_file(platform::path_from_text(name)).value(), "odd");
}

TEST_F(PlatformTest, CapturedRunCollectsBothOutputsAndTheExitCode) {
    const std::string exe = at("tool");
    test::write_fake_exe(exe, {"{\"ok\":true}\n", 3});
    auto run = platform::run_captured(platform::path_from_text(exe), {"status"}, milliseconds(5000));
    ASSERT_TRUE(run.ok()) << run.error();
    // An exit code of 3 still makes an ok result: the code is handed to the caller as data.
    EXPECT_EQ(run.value().exit_code, 3);
    EXPECT_EQ(run.value().standard_output, "{\"ok\":true}\n");
    EXPECT_TRUE(test::no_unreaped_children());
}

TEST_F(PlatformTest, CapturedRunPastItsLimitIsEnded) {
    const std::string exe = at("hangs");
    test::write_fake_exe(exe, {"", 0, true});
    auto run = platform::run_captured(platform::path_from_text(exe), {"status"}, milliseconds(200));
    ASSERT_FALSE(run.ok());
    // The time limit is not a system error, so its text is fixed, has no error number and can be
    // compared whole.
    EXPECT_EQ(run.error(), "Process timed out");
    EXPECT_TRUE(test::no_unreaped_children());
}

TEST_F(PlatformTest, ProgramsThatCannotStartGiveTheSystemError) {
    test::make_folder(at("a-folder"));
    // One path exists but is no program, the other does not exist. Both calls must report the
    // failed start themselves, and the check after the loop covers all four attempts.
    for (const std::string& program : {at("a-folder"), at("missing")}) {
        auto run = platform::run_captured(platform::path_from_text(program), {}, milliseconds(2000));
        ASSERT_FALSE(run.ok());
        EXPECT_TRUE(looks_like_os_error(run.error())) << run.error();
        auto launch = platform::launch_detached(platform::path_from_text(program), {"start"});
        ASSERT_FALSE(launch.ok());
        EXPECT_TRUE(looks_like_os_error(launch.error())) << launch.error();
    }
    EXPECT_TRUE(test::no_unreaped_children());
}

TEST_F(PlatformTest, DetachedLaunchRunsTheProgramAndLeavesNoZombie) {
    const std::string exe = at("daemon");
    const std::string record = at("verbs.txt");
    test::write_fake_exe(exe, {"", 0, false, record});
    ASSERT_TRUE(platform::launch_detached(platform::path_from_text(exe), {"start"}).ok());
    // The launch may return before the program has written its line, so the record is waited for,
    // up to 3 seconds.
    EXPECT_EQ(test::wait_for_lines(record, 1, milliseconds(3000)), "start\n");
    EXPECT_TRUE(test::no_unreaped_children());
}

TEST_F(PlatformTest, TheListenerCheckKnowsThisUsersListenerAndAnEmptyPort) {
    test::FakeDaemon daemon;
    auto ours = platform::check_loopback_listener_is_ours(daemon.port());
    if (test::listener_owners_known()) {
        EXPECT_TRUE(ours.ok()) << ours.error();
    } else {
        ASSERT_FALSE(ours.ok());
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(ours.error().rfind("could not tell who listens on 127.0.0.1:" + std::to_string(daemon.port()), 0), 0u) << ours.error();
    }
    const std::uint16_t port = test::unused_port();
    // An empty port has its own answer, expected even where listener owners cannot be known.
    auto nobody = platform::check_loopback_listener_is_ours(port);
    ASSERT_FALSE(nobody.ok());
    EXPECT_EQ(nobody.error(), "nothing listens on 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace tarnwick
