// Writing the bridge plugin and creating the folders the openers show, on
// Windows: backslash paths in the messages, the text written byte for byte
// (no CR LF translation), and Windows refusals (a read-only or locked plugin,
// a file where a folder belongs) reported as the system's text while the
// previous plugin stays whole.

#include <gtest/gtest.h>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "core/bridge_plugin_text.h"
#include "core/commands.h"
#include "core/layout.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace tarnwick::test {
namespace {

nlohmann::json command(const Context& context, std::string_view name) {
    const CommandAnswer answer = run_command(context, name, "{}");
    EXPECT_TRUE(answer.ok) << answer.text;
    return nlohmann::json::parse(answer.text, nullptr, false);
}

std::string read_bytes(const std::string& path) {
    auto read = platform::read_file(platform::path_from_text(path));
    return read ? read.value() : std::string("<unreadable: ") + read.error() + ">";
}

// The code in a "message (os error N)" text, which must be exactly the
// system's text for that code.
void expect_system_error_text(const std::string& message) {
    const auto at = message.rfind(" (os error ");
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_EQ(message, platform::os_error_text(std::stoi(message.substr(at + 11))));
}

class WindowsInstallerTest : public ::testing::Test {
protected:
    TempDir temp;
    TestContext test = make_test_context(join(temp.path(), "Jo Smith"), unused_port());
    std::string plugins = join(join(test.local, "Roblox"), "Plugins");
    std::string plugin_file = join(plugins, "VeltranePlugin_Bundled.lua");
    std::string previous = "-- the previous plugin\r\nprint('old')\r\n";

    std::vector<std::string> plugin_folder_entries() {
        std::vector<std::string> names;
        if (auto listed = platform::list_folder(platform::path_from_text(plugins))) {
            for (const auto& path : listed.value()) names.push_back(platform::path_to_text(path.filename()));
        }
        return names;
    }

    void expect_refused_and_previous_kept(const nlohmann::json& result) {
        EXPECT_EQ(result["success"], false);
        expect_system_error_text(result["message"]);
        EXPECT_EQ(result["status"]["lastError"], result["message"]);
        EXPECT_TRUE(read_bytes(plugin_file) == previous) << "the previous plugin was changed";
        EXPECT_EQ(plugin_folder_entries(), std::vector<std::string>{"VeltranePlugin_Bundled.lua"});
    }
};

TEST_F(WindowsInstallerTest, WritesTheTextByteForByteUnderABackslashPath) {
    const auto result = command(test.context, "install_bridge_plugin");
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["message"], "Installed bridge-only Roblox plugin to " + plugin_file + ".");
    EXPECT_NE(plugin_file.find("\\Roblox\\Plugins\\VeltranePlugin_Bundled.lua"), std::string::npos);
    EXPECT_EQ(result["status"]["bridgePluginInstalled"], true);
    const std::string written = read_bytes(plugin_file);
    EXPECT_TRUE(written == bridge_plugin_text()) << written.size() << " bytes written";
    EXPECT_EQ(written.find('\r'), std::string::npos);
}

TEST_F(WindowsInstallerTest, AReadOnlyPluginIsRefusedAndKept) {
    write_text(plugin_file, previous);
    ASSERT_TRUE(::SetFileAttributesW(platform::path_from_text(plugin_file).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto result = command(test.context, "install_bridge_plugin");
    expect_refused_and_previous_kept(result);
    EXPECT_EQ(result["message"], platform::os_error_text(ERROR_ACCESS_DENIED));
}

TEST_F(WindowsInstallerTest, APluginHeldOpenWithoutSharingIsRefusedAndKept) {
    write_text(plugin_file, previous);
    const HANDLE held = ::CreateFileW(platform::path_from_text(plugin_file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto result = command(test.context, "install_bridge_plugin");
    ::CloseHandle(held);
    expect_refused_and_previous_kept(result);
}

TEST_F(WindowsInstallerTest, AFileWhereThePluginsFolderBelongsIsTheSystemsText) {
    write_text(plugins, "not a folder");
    const auto result = command(test.context, "install_bridge_plugin");
    EXPECT_EQ(result["success"], false);
    expect_system_error_text(result["message"]);
    EXPECT_EQ(result["status"]["bridgePluginInstalled"], false);
    EXPECT_EQ(read_bytes(plugins), "not a folder");
}

// The folder cannot be made, so nothing is opened and the answer is the
// system's text; the opener itself is never reached.
TEST_F(WindowsInstallerTest, RevealLogsWithAFileInTheWayOpensNothing) {
    write_text(join(test.roaming, "Veltrane"), "not a folder");
    const auto result = command(test.context, "reveal_logs");
    EXPECT_EQ(result["success"], false);
    expect_system_error_text(result["message"]);
    EXPECT_EQ(result["status"]["lastError"], result["message"]);
}

}  // namespace
}  // namespace tarnwick::test
