/*
 * Installs the bridge plugin under a fresh temporary folder and checks the bytes on disk, the JSON
 * answer and what else is left in the Plugins folder. The fixture builds the context and the
 * paths; a test sets up an obstacle or an older plugin where it needs one, calls install() and
 * then looks at the files themselves. The file size limit test calls write_bridge_plugin directly
 * and reads its Result. Failed commands go through expect_failed(), which ties the message to the
 * status snapshot.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "core/bridge_plugin_text.h"
#include "core/commands.h"
#include "core/installer.h"
#include "core/json.h"
#include "core/layout.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

// Binary mode keeps line endings as they are. A file that cannot be opened reads as an empty
// string, so a missing plugin shows up as a mismatch.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InstallerTest : public ::testing::Test {
protected:
    // Declared first because the members below are built from its path in declaration order.
    // Destruction runs the other way, so the folder outlasts the context.
    test::TempDir root;
    test::TestContext test = test::make_test_context(root.path(), test::unused_port());
    const Context& context = test.context;
    std::string plugins = test::join(test::join(test.local, "Roblox"), "Plugins");
    std::string plugin_file = test::join(plugins, "VeltranePlugin_Bundled.lua");

    // The command must answer ok even when the installation fails: the failure shows in the
    // "success" member of the JSON, so the failing tests use this helper too.
    Json install() {
        const CommandAnswer answer = run_command(context, "install_bridge_plugin", "{}");
        EXPECT_TRUE(answer.ok) << answer.text;
        return Json::parse(answer.text);
    }

    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
    // the calling test goes on.
    void expect_failed(const Json& result) {
        EXPECT_EQ(result["success"], false);
        ASSERT_TRUE(result["message"].is_string());
        const std::string message = result["message"];
        EXPECT_NE(message.find(" (os error "), std::string::npos) << message;
        EXPECT_EQ(result["status"]["lastError"], message);
        // The snapshot reports whatever stands at the plugin path.
        EXPECT_EQ(result["status"]["bridgePluginInstalled"], platform::path_exists(plugin_file));
    }

    // A folder that cannot be listed gives an empty list, which cannot equal the single name the
    // tests expect.
    std::vector<std::string> folder_entries(const std::string& folder) {
        std::vector<std::string> names;
        auto listed = platform::list_folder(platform::path_from_text(folder));
        if (listed) {
            for (const auto& path : listed.value()) names.push_back(path.filename().string());
        }
        return names;
    }
};

TEST_F(InstallerTest, CreatesTheMissingFoldersAndWritesThePlugin) {
    const Json result = install();
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["message"], "Installed bridge-only Roblox plugin to " + path_text(plugin_file) + ".");
    EXPECT_TRUE(result["status"]["lastError"].is_null());
    EXPECT_EQ(result["status"]["bridgePluginInstalled"], true);
    EXPECT_EQ(read_bytes(plugin_file), bridge_plugin_text());
}

TEST_F(InstallerTest, ReplacesAnOlderPluginAndLeavesNothingElseBehind) {
    // The old file is over 100,000 bytes, so writing a shorter text over it without cutting it
    // would leave a tail of x and fail the byte comparison.
    test::write_text(plugin_file, "-- an older plugin\r\nprint('old')\r\n" + std::string(100000, 'x'));
    const Json result = install();
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["message"], "Installed bridge-only Roblox plugin to " + path_text(plugin_file) + ".");
    EXPECT_EQ(read_bytes(plugin_file), bridge_plugin_text());
    EXPECT_EQ(folder_entries(plugins), std::vector<std::string>{"VeltranePlugin_Bundled.lua"});
}

TEST_F(InstallerTest, AFileWhereThePluginsFolderShouldBeFailsWithTheSystemText) {
    test::write_text(plugins, "not a folder");
    const Json result = install();
    expect_failed(result);
    // Nothing can exist below a plain file, so the snapshot must say false here.
    EXPECT_EQ(result["status"]["bridgePluginInstalled"], false);
    EXPECT_EQ(read_bytes(plugins), "not a folder");
}

TEST_F(InstallerTest, AFolderInPlaceOfThePluginFileFailsAndStays) {
    // The child makes the folder non-empty, so a plain rmdir could not clear the way either. The
    // path does exist, so expect_failed() wants bridgePluginInstalled to be true although no
    // plugin was written.
    test::make_folder(test::join(plugin_file, "inside"));
    const Json result = install();
    expect_failed(result);
    EXPECT_TRUE(platform::is_folder(test::join(plugin_file, "inside")));
    EXPECT_EQ(folder_entries(plugins), std::vector<std::string>{"VeltranePlugin_Bundled.lua"});
}

// A write that fails part way (here the file size limit, which holds even
// for root) leaves the previous plugin whole and no partial file beside it.
TEST_F(InstallerTest, AWriteThatFailsPartWayLeavesThePreviousPluginWhole) {
    const std::string previous = "-- the previous plugin\n" + std::string(200, '-') + "\n";
    test::write_text(plugin_file, previous);
    // The new text must be longer than the 4096-byte limit set below, or the write would succeed
    // and the test would prove nothing.
    ASSERT_GT(bridge_plugin_text().size(), 4096u);

    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit drops. The hard limit stays, so the old value can be put back without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Result<void> outcome = write_bridge_plugin(context);
    // The limit and the signal setting hold for the whole process, so both are restored before the
    // first assertion on the outcome can leave the test.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find(" (os error "), std::string::npos) << outcome.error();
    EXPECT_EQ(read_bytes(plugin_file), previous);
    EXPECT_EQ(folder_entries(plugins), std::vector<std::string>{"VeltranePlugin_Bundled.lua"});
}

// A plugin file without write permission is refused and kept, also for
// root, whom the system would let write it.
TEST_F(InstallerTest, AReadOnlyPluginIsRefusedAndKept) {
    const std::string previous = "-- a plugin the user protected\n";
    test::write_text(plugin_file, previous);
    ASSERT_EQ(::chmod(plugin_file.c_str(), 0444), 0);
    const Json result = install();
    expect_failed(result);
    EXPECT_EQ(result["message"], platform::os_error_text(EACCES));
    EXPECT_EQ(read_bytes(plugin_file), previous);
    struct stat info {};
    ASSERT_EQ(::stat(plugin_file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits, so a refused
    // plugin must still be exactly 0444.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(folder_entries(plugins), std::vector<std::string>{"VeltranePlugin_Bundled.lua"});
}

// The plugin path may be a link into another folder (a synced folder, say):
// the file it points to is replaced, and the link stays.
TEST_F(InstallerTest, APluginPathThatIsALinkIsWrittenThroughIt) {
    const std::string elsewhere = test::join(test::join(root.path(), "synced"), "plugin.lua");
    test::write_text(elsewhere, "-- old\n");
    // A new file under the common umask 022 would get 0644, so 0640 shows whether the old
    // permissions were carried over.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0640), 0);
    test::make_folder(plugins);
    ASSERT_TRUE(test::make_symlink(elsewhere, plugin_file));
    const Json result = install();
    EXPECT_EQ(result["success"], true) << result["message"];
    std::error_code error;
    // is_symlink looks at the link itself rather than its target, so this fails if the link was
    // replaced by a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(plugin_file, error));
    EXPECT_EQ(read_bytes(elsewhere), bridge_plugin_text());
    struct stat info {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(folder_entries(plugins), std::vector<std::string>{"VeltranePlugin_Bundled.lua"});
}

// Whatever already stands where a temporary file could go is never opened:
// a link planted at a guessable temporary name leaves its target untouched.
TEST_F(InstallerTest, ALinkAtAGuessableTemporaryNameIsNotFollowed) {
    const std::string victim = test::join(root.path(), "victim.txt");
    test::write_text(victim, "keep me");
    test::make_folder(plugins);
    // The command runs inside this process, so getpid() gives the same number the installer would
    // see.
    for (const std::string& guess : {plugin_file + ".tmp-" + std::to_string(::getpid()), plugin_file + ".tmp"}) {
        ASSERT_TRUE(test::make_symlink(victim, guess));
    }
    const Json result = install();
    EXPECT_EQ(result["success"], true) << result["message"];
    EXPECT_EQ(read_bytes(victim), "keep me");
    EXPECT_EQ(read_bytes(plugin_file), bridge_plugin_text());
    std::error_code error;
    // The plugin must be a file of its own, not one of the planted links moved into place.
    EXPECT_FALSE(std::filesystem::is_symlink(plugin_file, error));
}

}  // namespace
}  // namespace tarnwick
