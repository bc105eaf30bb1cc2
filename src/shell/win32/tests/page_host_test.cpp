// The Windows window's page rules above the engine seam, driven through a
// fake engine: the set-up of a new engine, the stored-file answers, the
// bridge's round trip through the real command table, and the refusals of
// other origins, navigations and new windows. Also run_app end to end.

#include <gtest/gtest.h>

#include <memory>

#include "core/json.h"
#include "shell/identity.h"
#include "shell/stored_files.h"
#include "shell/win32/app.h"
#include "shell/bridge_script.h"
#include "shell/win32/page_host.h"
#include "shell/win32/tests/fake_engine.h"

namespace tarnwick::shell::win32 {
namespace {

constexpr const char* page = "https://tarnwick.localhost/";

Context quiet_context() {
    Context context;
    context.env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA" || name == "APPDATA") return "tarnwick-no-such-folder";
        return std::nullopt;
    };
    context.daemon_port = 9;
    context.daemon_io_timeout = std::chrono::milliseconds(200);
    return context;
}

class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override { host_.attach(engine_); }

    Json only_reply() {
        EXPECT_EQ(log_->posted.size(), 1u);
        if (log_->posted.empty()) return nullptr;
        Result<Json> reply = parse_json(log_->posted.front());
        EXPECT_TRUE(reply.ok()) << log_->posted.front();
        log_->posted.clear();
        return reply.ok() ? reply.value() : Json();
    }

    Context context_ = quiet_context();
    std::shared_ptr<test::FakeEngineLog> log_ = std::make_shared<test::FakeEngineLog>();
    test::FakeEngine engine_{log_};
    // Commands answered inside on_message, so each reply is there at once.
    CommandWorker worker_{[](UiTask) {}, CommandThread::ui_thread};
    PageHost host_{context_, worker_, page, page_assets(), bridge_script()};
};

TEST_F(PageHostTest, ANewEngineGetsTheBridgeTheFilterAndThePage) {
    ASSERT_EQ(log_->scripts.size(), 1u);
    EXPECT_EQ(log_->scripts[0], bridge_script());
    EXPECT_NE(log_->scripts[0].find("chrome.webview"), std::string::npos);
    EXPECT_EQ(log_->filters, std::vector<std::string>{"https://tarnwick.localhost/*"});
    EXPECT_EQ(log_->navigations, std::vector<std::string>{page});
}

TEST_F(PageHostTest, EveryStoredFileIsAnsweredOnTheOriginWithItsType) {
    ASSERT_FALSE(page_assets().empty());
    for (const StoredFile& file : page_assets()) {
        SCOPED_TRACE(file.path);
        const auto answer = host_.on_resource_requested(std::string("https://tarnwick.localhost") + file.path + "?v=1");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->content_type, file.content_type);
        EXPECT_EQ(answer->body, *inflate_stored_file(file));
    }
    const auto root = host_.on_resource_requested(page);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
    EXPECT_NE(root->body.find("<div id=\"app\">"), std::string::npos);
    EXPECT_NE(root->body.find("Content-Security-Policy"), std::string::npos) << "the page carries its policy";

    const auto missing = host_.on_resource_requested("https://tarnwick.localhost/assets/no-such-file.js");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
}

TEST_F(PageHostTest, RequestsOffTheOriginAreNotAnswered) {
    for (const char* address : {"https://example.com/index.html", "https://tarnwick.localhost.example.com/", "http://tarnwick.localhost/",
                                "http://127.0.0.1:45678/health"}) {
        EXPECT_FALSE(host_.on_resource_requested(address).has_value()) << address;
    }
}

TEST_F(PageHostTest, AnInvokeFromThePageRunsTheCommandAndIsAnswered) {
    host_.on_message(page, R"({"id":1,"command":"list_projects","args":{}})");
    EXPECT_EQ(only_reply(), Json::parse(R"({"id":1,"ok":true,"value":[]})"));

    host_.on_message("https://tarnwick.localhost/index.html", R"({"id":2,"command":"set_autostart","args":{"enabled":"yes"}})");
    const Json refused = only_reply();
    EXPECT_EQ(refused["id"], 2);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("enabled"), std::string::npos);

    host_.on_message(page, R"({"id":3,"command":"no_such_command","args":{}})");
    EXPECT_EQ(only_reply()["error"], "Command no_such_command not found");

    host_.on_message(page, "\"just a string\"");
    const Json malformed = only_reply();
    EXPECT_EQ(malformed["id"], nullptr);
    EXPECT_EQ(malformed["ok"], false);
}

TEST_F(PageHostTest, MessagesFromAnyOtherOriginAreIgnored) {
    for (const char* source :
         {"https://example.com/", "https://tarnwick.localhost.example.com/", "about:blank", "http://tarnwick.localhost/", "null", ""}) {
        host_.on_message(source, R"({"id":1,"command":"install_bridge_plugin","args":{}})");
        EXPECT_TRUE(log_->posted.empty()) << source;
    }
}

TEST_F(PageHostTest, TheWindowStaysOnItsOriginAndOpensNoOtherWindows) {
    EXPECT_TRUE(host_.on_navigation_starting(page));
    EXPECT_TRUE(host_.on_navigation_starting("https://tarnwick.localhost/index.html#status"));
    for (const char* away : {"https://example.com/", "https://ostrovane.com/download", "file:///C:/Windows/win.ini",
                             "http://tarnwick.localhost/", "about:blank", "javascript:alert(1)"}) {
        EXPECT_FALSE(host_.on_navigation_starting(away)) << away;
    }
    for (const char* address : {page, "https://example.com/", ""}) {
        EXPECT_FALSE(host_.on_new_window_requested(address)) << address;
    }
}

TEST(PageHostDevelopment, ADevelopmentServerIsLoadedNotServedFromMemory) {
    const Context context = quiet_context();
    auto log = std::make_shared<test::FakeEngineLog>();
    test::FakeEngine engine(log);
    CommandWorker worker([](UiTask) {}, CommandThread::ui_thread);
    PageHost host(context, worker, "http://127.0.0.1:1437", page_assets(), bridge_script());
    host.attach(engine);
    EXPECT_TRUE(log->filters.empty());
    EXPECT_EQ(log->navigations, std::vector<std::string>{"http://127.0.0.1:1437"});
    EXPECT_FALSE(host.on_resource_requested("http://127.0.0.1:1437/index.html").has_value());
    EXPECT_TRUE(host.on_navigation_starting("http://127.0.0.1:1437/src/main.js"));
    host.on_message("http://127.0.0.1:1437/", R"({"id":1,"command":"list_projects"})");
    EXPECT_EQ(log->posted.size(), 1u);
}

// run_app as tarnwick.exe runs it, with the fake in place of WebView2.
TEST(RunApp, ClosingTheWindowEndsTheRunWithoutAnError) {
    auto log = std::make_shared<test::FakeEngineLog>();
    HWND shown = nullptr;
    const auto result = run_app([&](HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done) {
        shown = parent;
        EXPECT_TRUE(events.resource_requested && events.message_received && events.navigation_starting && events.new_window_requested);
        done(std::make_unique<test::FakeEngine>(log));
        ::PostMessageW(parent, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_NE(shown, nullptr);
    EXPECT_FALSE(::IsWindow(shown));
    EXPECT_EQ(log->navigations, std::vector<std::string>{page});
    EXPECT_FALSE(log->bounds.empty());
}

TEST(RunApp, AnEngineThatCannotStartEndsTheRunWithItsReason) {
    HWND shown = nullptr;
    const auto result = run_app([&](HWND parent, EngineEvents, std::function<void(EngineOutcome)> done) {
        shown = parent;
        done(std::string("the Microsoft Edge WebView2 Runtime is not installed"));
    });
    EXPECT_EQ(result, "the Microsoft Edge WebView2 Runtime is not installed");
    EXPECT_FALSE(::IsWindow(shown)) << "no window is left behind";
}

}  // namespace
}  // namespace tarnwick::shell::win32
