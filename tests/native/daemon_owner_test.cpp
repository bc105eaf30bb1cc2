// The API key and the device login go only to a daemon of this user.

#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/daemon_rpc.h"
#include "core/json.h"
#include "support/posix_foreign_listener.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

class DaemonOwnerTest : public ::testing::Test {
protected:
    test::TempDir root;
    test::ForeignListener foreign;
    test::TestContext test = test::make_test_context(root.path(), foreign.port());

    void SetUp() override {
        if (!foreign.listening()) GTEST_SKIP() << "a listener of another user needs root to set up";
    }

    std::string another_user() const {
        return "the program listening on 127.0.0.1:" + std::to_string(foreign.port()) + " runs as another user (uid 65534)";
    }
};

TEST_F(DaemonOwnerTest, TheApiKeyIsNotSentToAnotherUsersListener) {
    const CommandAnswer answer = run_command(test.context, "save_ai_config", R"({"provider":"openai","apiKey":"sk-secret","model":"m"})");
    ASSERT_TRUE(answer.ok) << answer.text;
    const Json result = parse_json(answer.text).value();
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["message"], "Refused to send the API key: " + another_user());
    EXPECT_EQ(result["status"]["lastError"], result["message"]);
}

TEST_F(DaemonOwnerTest, TheDeviceLoginIsNotStartedWithAnotherUsersListener) {
    auto answer = daemon_rpc(test.context, "git:githubDeviceStart", "", Json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Refused to start the GitHub device login: " + another_user());
}

}  // namespace
}  // namespace tarnwick
