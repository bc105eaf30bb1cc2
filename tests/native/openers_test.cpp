/*
 * Runs the commands that open the log folder, the plugins folder and the download page, with a
 * recording script standing in for xdg-open. Each test reads the outcome from the JSON answer and
 * what was really started from the record file. The opener runs apart from the command, so tests
 * that expect a launch poll the file, while those that expect none pause before checking that it
 * was never created. Several tests swap PATH again to steer the search for the opener.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/commands.h"
#include "core/json.h"
#include "core/layout.h"
#include "core/openers.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// A stand-in for the system's opener, found first on PATH, that records the
// argument it was started with.
class OpenersTest : public ::testing::Test {
protected:
    test::TempDir root;
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());
    const Context& context = test.context;
    std::string bin = test::join(root.path(), "bin");
    std::string record = test::join(root.path(), "opened.txt");
    test::ScopedEnv path{"PATH", bin + ":/usr/bin:/bin"};

    void SetUp() override {
        test::FakeExe opener;
        opener.record_file = record;
        test::write_fake_exe(test::join(bin, "xdg-open"), opener);
    }

    // A failed action still gives an ok answer, so callers must look at "success" themselves.
    Json run(const char* command) {
        const CommandAnswer answer = run_command(context, command, "{}");
        EXPECT_TRUE(answer.ok) << answer.text;
        return Json::parse(answer.text);
    }
};

struct OpenerCase {
    const char* command;
    const char* message;
    // A function rather than a string, because the folders lie under a temporary root that exists
    // only once the test runs. Lambdas without captures convert to it.
    std::string (*target)(const test::TestContext&);
};

TEST_F(OpenersTest, EachCommandCreatesItsFolderAndStartsTheOpenerOnIt) {
    const OpenerCase cases[] = {
        {"reveal_logs", "Opened the daemon log folder.",
         [](const test::TestContext& t) { return test::join(test::join(t.roaming, "Veltrane"), "logs"); }},
        {"reveal_plugin_folder", "Opened the Roblox local plugins folder.",
         [](const test::TestContext& t) { return test::join(test::join(t.local, "Roblox"), "Plugins"); }},
        {"open_downloads", "Opened the Ostrovane download page.",
         [](const test::TestContext&) { return std::string(download_page_address()); }},
    };
    std::size_t opened = 0;
    for (const OpenerCase& c : cases) {
        SCOPED_TRACE(c.command);
        const Json result = run(c.command);
        EXPECT_EQ(result["success"], true);
        EXPECT_EQ(result["message"], c.message);
        EXPECT_TRUE(result["status"]["lastError"].is_null());
        const std::string target = c.target(test);
        // Only the folder targets can be looked up on disk; the download page is an address.
        if (!target.starts_with("https://")) {
            EXPECT_TRUE(platform::is_folder(platform::path_from_text(target)));
        }
        // The commands share one record file that grows by a line each, so the waits are for 1, 2
        // and then 3 lines, and the newest line is the one to compare.
        const std::string lines = test::wait_for_lines(record, ++opened, 5000ms);
        EXPECT_TRUE(lines.ends_with(target + "\n")) << lines;
    }
}

// Pins only the scheme and the ending, so the host can change without touching this test.
TEST_F(OpenersTest, TheDownloadPageIsASecureAddressEndingInDownload) {
    const std::string_view address = download_page_address();
    EXPECT_TRUE(address.starts_with("https://")) << address;
    EXPECT_TRUE(address.ends_with("/download")) << address;
}

TEST_F(OpenersTest, AFolderThatCannotBeCreatedOpensNothing) {
    // A plain file where the parent folder belongs makes creating "logs" or "Plugins" beneath it
    // fail.
    test::write_text(test::join(test.roaming, "Veltrane"), "a file in the way");
    test::write_text(test::join(test.local, "Roblox"), "a file in the way");
    for (const char* command : {"reveal_logs", "reveal_plugin_folder"}) {
        SCOPED_TRACE(command);
        const Json result = run(command);
        EXPECT_EQ(result["success"], false);
        const std::string message = result["message"];
        EXPECT_NE(message.find(" (os error "), std::string::npos) << message;
        EXPECT_EQ(result["status"]["lastError"], message);
    }
    // Absence cannot be polled for, so an opener started by mistake gets this long to write its
    // record.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(platform::path_exists(platform::path_from_text(record)));
}

// A file of the opener's name that cannot be executed, or a folder of that
// name, earlier on PATH is passed over, as the shell's search does.
TEST_F(OpenersTest, TheSearchSkipsWhatCannotBeExecuted) {
    const std::string not_executable = test::join(root.path(), "plain");
    const std::string folder = test::join(root.path(), "folder");
    test::write_text(test::join(not_executable, "xdg-open"), "#!/bin/sh\nexit 0\n");
    test::make_folder(test::join(folder, "xdg-open"));
    test::ScopedEnv search{"PATH", not_executable + ":" + folder + ":" + bin + ":/usr/bin:/bin"};
    const Json result = run("open_downloads");
    EXPECT_EQ(result["success"], true) << result["message"];
    const std::string lines = test::wait_for_lines(record, 1, 5000ms);
    // Equality, not a suffix check: the opener ran once, with the address as its argument.
    EXPECT_EQ(lines, std::string(download_page_address()) + "\n");
}

// An empty or relative PATH entry would find a program planted in the
// working directory; only absolute folders are searched.
TEST_F(OpenersTest, TheSearchSkipsEmptyAndRelativeEntries) {
    const std::filesystem::path before = std::filesystem::current_path();
    // Makes the planted programs reachable through ".", "rel" and empty entries, which would
    // otherwise point at wherever the tests were started.
    std::filesystem::current_path(root.path());
    test::FakeExe planted;
    // Both planted copies write to the fixture's record file, so the single check at the end
    // covers them all.
    planted.record_file = record;
    test::write_fake_exe(test::join(root.path(), "xdg-open"), planted);
    test::write_fake_exe(test::join(test::join(root.path(), "rel"), "xdg-open"), planted);
    // In turn: an empty entry at the front, one at the end, two relative entries, and a PATH that
    // is empty altogether.
    for (const char* search : {":/nonexistent", "/nonexistent:", "rel:.", ""}) {
        SCOPED_TRACE(std::string("PATH=") + search);
        test::ScopedEnv path_env{"PATH", search};
        const Json result = run("open_downloads");
        EXPECT_EQ(result["success"], false);
        EXPECT_EQ(result["message"], platform::os_error_text(ENOENT));
    }
    // The working directory belongs to the whole process, so it must be put back before later
    // tests run and before the temporary folder goes.
    std::filesystem::current_path(before);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(platform::path_exists(platform::path_from_text(record)));
}

TEST_F(OpenersTest, AMissingOpenerIsAFailedActionWithTheSystemText) {
    // This folder is never created, so the search finds no opener at all.
    test::ScopedEnv empty_path{"PATH", test::join(root.path(), "empty")};
    for (const char* command : {"reveal_logs", "reveal_plugin_folder", "open_downloads"}) {
        SCOPED_TRACE(command);
        const Json result = run(command);
        EXPECT_EQ(result["success"], false);
        // The reveal commands can create their folders here, so the error comes from the launch
        // and is the same for all three.
        EXPECT_EQ(result["message"], platform::os_error_text(ENOENT));
        EXPECT_EQ(result["status"]["lastError"], result["message"]);
    }
}

}  // namespace
}  // namespace tarnwick
