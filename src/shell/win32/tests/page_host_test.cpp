// The Windows window's page rules above the engine seam, driven through a
// fake engine: the set-up of a new engine, the stored-file answers, the
// bridge's round trip through the real command table, and the refusals of
// other origins, navigations and new windows. Also run_app end to end.

#include <gtest/gtest.h>

#include <memory>

#include "core/json.h"
#include "shell/identity.h"
#include "shell/bridge_script.h"
#include "shell/stored_files.h"
#include "shell/win32/app.h"
#include "shell/bridge_script.h"
#include "shell/win32/page_host.h"
#include "shell/tests/inline_runner.h"
#include "shell/win32/tests/fake_engine.h"

namespace tarnwick::shell::win32 {
namespace {

// The tests put a PageHost between a recording fake engine and a command runner, call the host the
// way an engine would, and then read the engine's log. The fixture attaches its host before each
// test body, so the log already holds the set-up calls when a test starts. Tests that need another
// start address, a delayed script or a delayed command build their own host instead. The RunApp
// tests go one level up: run_app creates a real window and message loop and hands the window, the
// events and a completion to a lambda that plays the engine's start.
constexpr const char* page = "https://tarnwick.localhost/";

// A context that keeps commands away from the machine's own data: the two folder variables name a
// folder meant not to exist, and other variables read as unset. That is why list_projects can be
// expected to answer with an empty list. The 200 ms limit keeps a command that does try the daemon
// from holding up a test.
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
    // Attaching makes the engine calls that the first test checks. It must leave `posted` empty,
    // because only_reply counts from zero.
    void SetUp() override { host_.attach(engine_); }

    // Takes the single reply out of the log and clears it, so the next call sees just the next
    // message's reply. The checks are EXPECT because a gtest ASSERT returns without a value and
    // cannot be used here. With nothing posted it returns null before front() could touch an empty
    // vector.
    Json only_reply() {
        EXPECT_EQ(log_->posted.size(), 1u);
        if (log_->posted.empty()) return nullptr;
        Result<Json> reply = parse_json(log_->posted.front());
        EXPECT_TRUE(reply.ok()) << log_->posted.front();
        log_->posted.clear();
        return reply.ok() ? reply.value() : Json();
    }

    // The order of these members matters: engine_ is built from log_, and host_ is given context_
    // and worker_. Members are destroyed in reverse, so the host, declared last, goes before the
    // things it was built with.
    Context context_ = quiet_context();
    std::shared_ptr<test::FakeEngineLog> log_ = std::make_shared<test::FakeEngineLog>();
    test::FakeEngine engine_{log_};
    // Commands answered inside on_message, so each reply is there at once.
    shell::test::InlineRunner worker_;
    PageHost host_{context_, worker_, page, page_assets(), bridge_script()};
};

TEST_F(PageHostTest, ANewEngineGetsTheBridgeTheFilterAndThePage) {
    ASSERT_EQ(log_->scripts.size(), 1u);
    EXPECT_EQ(log_->scripts[0], bridge_script());
    EXPECT_NE(log_->scripts[0].find("chrome.webview"), std::string::npos);
    // One pattern with a wildcard covers the whole origin, so requests for paths that are not
    // stored reach the host too and can get its 404.
    EXPECT_EQ(log_->filters, std::vector<std::string>{"https://tarnwick.localhost/*"});
    EXPECT_EQ(log_->navigations, std::vector<std::string>{page});
}

TEST_F(PageHostTest, EveryStoredFileIsAnsweredOnTheOriginWithItsType) {
    ASSERT_FALSE(page_assets().empty());
    for (const StoredFile& file : page_assets()) {
        SCOPED_TRACE(file.path);
        // The query is there to show that it plays no part in the lookup: a file stored under its
        // bare path is still found with ?v=1 behind it.
        const auto answer = host_.on_resource_requested(std::string("https://tarnwick.localhost") + file.path + "?v=1");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->content_type, file.content_type);
        // The files are stored compressed, so the body is compared with the inflated bytes.
        EXPECT_EQ(answer->body, *inflate_stored_file(file));
    }
    const auto root = host_.on_resource_requested(page);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
    EXPECT_NE(root->body.find("<div id=\"app\">"), std::string::npos);
    EXPECT_NE(root->body.find("Content-Security-Policy"), std::string::npos) << "the page carries its policy";

    // A path missing on our own origin still has an answer, a 404. An empty optional means
    // something else: the request is not the host's to answer, as in the next test.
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

    // The source is /index.html here, not the root, so the sender is judged by its origin and not
    // by its full address. The argument has the wrong type, a string for a flag, and the error has
    // to name it.
    host_.on_message("https://tarnwick.localhost/index.html", R"({"id":2,"command":"set_autostart","args":{"enabled":"yes"}})");
    const Json refused = only_reply();
    EXPECT_EQ(refused["id"], 2);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("enabled"), std::string::npos);

    host_.on_message(page, R"({"id":3,"command":"no_such_command","args":{}})");
    EXPECT_EQ(only_reply()["error"], "Command no_such_command not found");

    // This is valid JSON but not an object, so there is no id to send back. The reply carries a
    // null id and is still sent.
    host_.on_message(page, "\"just a string\"");
    const Json malformed = only_reply();
    EXPECT_EQ(malformed["id"], nullptr);
    EXPECT_EQ(malformed["ok"], false);
}

TEST_F(PageHostTest, MessagesFromAnyOtherOriginAreIgnored) {
    for (const char* source :
         {"https://example.com/", "https://tarnwick.localhost.example.com/", "about:blank", "http://tarnwick.localhost/", "null", ""}) {
        // The message itself is well formed, so its source is the one reason for the silence. Not
        // even an error goes back, as a reply would be posted to whatever page is loaded.
        host_.on_message(source, R"({"id":1,"command":"install_bridge_plugin","args":{}})");
        EXPECT_TRUE(log_->posted.empty()) << source;
    }
}

TEST_F(PageHostTest, TheWindowStaysOnItsOriginAndOpensNoOtherWindows) {
    EXPECT_TRUE(host_.on_navigation_starting(page));
    // A true result lets the navigation go on. Another path and a fragment on the same origin are
    // both allowed.
    EXPECT_TRUE(host_.on_navigation_starting("https://tarnwick.localhost/index.html#status"));
    for (const char* away : {"https://example.com/", "https://ostrovane.com/download", "file:///C:/Windows/win.ini",
                             "http://tarnwick.localhost/", "about:blank", "javascript:alert(1)"}) {
        EXPECT_FALSE(host_.on_navigation_starting(away)) << away;
    }
    // The host's own page is in this list on purpose: a new window is refused whatever it would
    // show.
    for (const char* address : {page, "https://example.com/", ""}) {
        EXPECT_FALSE(host_.on_new_window_requested(address)) << address;
    }
}

TEST(PageHostDevelopment, ADevelopmentServerIsLoadedNotServedFromMemory) {
    const Context context = quiet_context();
    auto log = std::make_shared<test::FakeEngineLog>();
    test::FakeEngine engine(log);
    shell::test::InlineRunner worker;
    // The start address decides the mode. The same stored files are passed in as before, but with
    // another origin no filter is added and a request on that origin is left for the server to
    // answer.
    PageHost host(context, worker, "http://127.0.0.1:1437", page_assets(), bridge_script());
    host.attach(engine);
    EXPECT_TRUE(log->filters.empty());
    EXPECT_EQ(log->navigations, std::vector<std::string>{"http://127.0.0.1:1437"});
    EXPECT_FALSE(host.on_resource_requested("http://127.0.0.1:1437/index.html").has_value());
    EXPECT_TRUE(host.on_navigation_starting("http://127.0.0.1:1437/src/main.js"));
    // The allowed origin moves with the start address, so a message from the server's page gets a
    // reply. The message has no args, and it is still answered exactly once.
    host.on_message("http://127.0.0.1:1437/", R"({"id":1,"command":"list_projects"})");
    EXPECT_EQ(log->posted.size(), 1u);
}

// Holds the commands it is given until the test runs them, as the worker
// does while an earlier command waits on the daemon.
class HeldRunner final : public CommandRunner {
public:
    // Running and delivering are kept apart so that a test can replace the document between a
    // command's start and its reply.
    struct Held {
        Run run;
        Deliver deliver;
        CommandTag tag;
    };
    void submit(Run run, Deliver deliver, CommandTag tag) override { held.push_back({std::move(run), std::move(deliver), std::move(tag)}); }
    // Removes commands with a lower document number than the one given; those of that document
    // itself stay. With 2 given, a command tagged 1 goes and one tagged 2 remains.
    void drop_documents_before(std::uint64_t document) override {
        std::erase_if(held, [document](const Held& h) { return h.tag.document < document; });
    }
    void stop() override { held.clear(); }
    // Takes the oldest command off the queue, as the worker starts it.
    Held start() {
        // The queue must not be empty here. The command leaves the queue before it runs, so a
        // later drop_documents_before or stop cannot reach it.
        Held first = std::move(held.front());
        held.erase(held.begin());
        return first;
    }
    static void finish(Held& h) { h.deliver(h.run()); }

    std::vector<Held> held;
};

TEST(PageHostDocuments, ANewDocumentGetsNoReplyMeantForTheOldOneAndItsQueuedCommandsAreDropped) {
    const Context context = quiet_context();
    auto log = std::make_shared<test::FakeEngineLog>();
    test::FakeEngine engine(log);
    HeldRunner runner;
    PageHost host(context, runner, page, page_assets(), bridge_script());
    host.attach(engine);
    host.on_document_started();

    // The old page: one command running, an action queued behind it.
    host.on_message(page, R"({"id":1,"command":"list_projects","args":{}})");
    host.on_message(page, R"({"id":2,"command":"install_bridge_plugin","args":{}})");
    // Command 1 now counts as running and is out of the queue, while command 2 still waits in it.
    // The new document has to deal with the two in different ways: the waiting one is dropped, the
    // running one loses its reply.
    HeldRunner::Held running = runner.start();
    // F5: the same ids start again from 1 in the new document.
    host.on_document_started();
    ASSERT_EQ(runner.held.size(), 0u) << "the old page's queued action would still run";
    // The new page reuses id 1. If the old reply were posted, this page would take the old page's
    // project list as the answer to its own request.
    host.on_message(page, R"({"id":1,"command":"no_such_command","args":{}})");

    HeldRunner::finish(running);
    // Calling front() in the message is fine on an empty log, because gtest evaluates the streamed
    // text only when the check fails.
    EXPECT_TRUE(log->posted.empty()) << "the old page's reply reached the new one: " << log->posted.front();
    HeldRunner::Held fresh = runner.start();
    EXPECT_EQ(fresh.tag.document, host.document());
    HeldRunner::finish(fresh);
    ASSERT_EQ(log->posted.size(), 1u);
    EXPECT_EQ(Json::parse(log->posted[0])["error"], "Command no_such_command not found");
}

TEST(PageHostStart, ThePageIsOnlyAskedForOnceTheBridgeScriptIsInPlace) {
    for (const bool added : {true, false}) {
        SCOPED_TRACE(added);
        const Context context = quiet_context();
        auto log = std::make_shared<test::FakeEngineLog>();
        // With this set the completion is kept in script_done, which opens a gap between attach
        // and the script being in place. The default fake completes inside the call and would hide
        // a navigation made too early.
        log->hold_scripts = true;
        test::FakeEngine engine(log);
        shell::test::InlineRunner runner;
        PageHost host(context, runner, page, page_assets(), bridge_script());
        host.attach(engine);
        EXPECT_TRUE(log->navigations.empty()) << "navigated before the engine had taken the bridge";
        ASSERT_EQ(log->script_done.size(), 1u);
        log->script_done[0](added);
        // Without the bridge the page still loads, in browser preview.
        EXPECT_EQ(log->navigations, std::vector<std::string>{page});
    }
}

TEST(PageHostFailures, ARendererFailureReloadsOnceAndTheWindowSaysSoAfterThat) {
    struct Case {
        const char* what;
        std::vector<EngineFailure> failures;
        // The number of reloads after all the failures of a case. In the third case the first exit
        // reloads, giving 1, and the second leaves it at 1 and raises the notice.
        int reloads;
        bool notice;
    };
    const Case cases[] = {
        {"a renderer exits once", {EngineFailure::renderer_exited}, 1, false},
        {"a renderer hangs once", {EngineFailure::renderer_unresponsive}, 1, false},
        {"it fails again after the reload", {EngineFailure::renderer_exited, EngineFailure::renderer_exited}, 1, true},
        {"the browser process exits", {EngineFailure::browser_exited}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Context context = quiet_context();
        auto log = std::make_shared<test::FakeEngineLog>();
        test::FakeEngine engine(log);
        shell::test::InlineRunner runner;
        std::vector<std::string> notices;
        // The notices are collected in a vector declared before the host, so the reference the
        // lambda holds outlives it.
        PageHost host(context, runner, page, page_assets(), bridge_script(), [&](const std::string& text) { notices.push_back(text); });
        host.attach(engine);
        for (EngineFailure failure : c.failures) host.events().process_failed(failure);
        EXPECT_EQ(log->reloads, c.reloads);
        ASSERT_EQ(notices.size(), c.notice ? 1u : 0u);
        // rfind with position 0 finds a match at the very start or none, so this tests a prefix;
        // the notice may go on with more text.
        if (c.notice) EXPECT_EQ(notices[0].rfind(engine_gone_notice, 0), 0u) << notices[0];
    }
}

// run_app as tarnwick.exe runs it, with the fake in place of WebView2.
TEST(RunApp, ClosingTheWindowEndsTheRunWithoutAnError) {
    auto log = std::make_shared<test::FakeEngineLog>();
    HWND shown = nullptr;
    const auto result = run_app([&](HWND parent, EngineEvents events, std::function<void(EngineOutcome)> done) {
        shown = parent;
        EXPECT_TRUE(events.resource_requested && events.message_received && events.navigation_starting && events.new_window_requested &&
                    events.document_started && events.process_failed);
        // The engine is handed over before WM_CLOSE is posted. The close waits in the queue until
        // the message loop runs, so the page is asked for first.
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
        // A string in place of an engine reports failure, and run_app has to return that text
        // unchanged.
        done(std::string("the Microsoft Edge WebView2 Runtime is not installed"));
    });
    EXPECT_EQ(result, "the Microsoft Edge WebView2 Runtime is not installed");
    EXPECT_FALSE(::IsWindow(shown)) << "no window is left behind";
}

// A message-only window that runs `later` when the message loop reaches a
// message posted to it: the way the runtime's completion handlers arrive.
class LaterWindow {
public:
    // The window keeps the address of later_, so the object must stay where it was built for as
    // long as the window exists.
    explicit LaterWindow(std::function<void()> later) : later_(std::move(later)) {
        WNDCLASSW info{};
        info.lpszClassName = L"TarnwickTestLater";
        info.hInstance = ::GetModuleHandleW(nullptr);
        info.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
            // The pointer is read for WM_APP alone. Messages sent during creation arrive before it
            // is stored and go to the default procedure.
            if (message == WM_APP) (*reinterpret_cast<std::function<void()>*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))();
            return ::DefWindowProcW(window, message, wparam, lparam);
        };
        ::RegisterClassW(&info);
        // A second LaterWindow finds the class already registered, so its own registration fails
        // and its window uses the class from the first.
        window_ = ::CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, info.hInstance, nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&later_));
    }
    // The window goes first; later_ is destroyed after this body, so no message can reach a dead
    // function.
    ~LaterWindow() { ::DestroyWindow(window_); }
    void post() { ::PostMessageW(window_, WM_APP, 0, 0); }

private:
    std::function<void()> later_;
    HWND window_ = nullptr;
};

TEST(RunApp, AnOutcomeThatArrivesAfterTheOperatorClosedTheWindowIsIgnored) {
    struct Case {
        const char* what;
        bool fails;
    };
    for (const Case c : {Case{"a failure", true}, Case{"an engine", false}}) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<test::FakeEngineLog>();
        std::function<void(EngineOutcome)> finish;
        // `finish` is still empty here. It is captured by reference and filled in by the starter,
        // before the message that calls it is posted.
        LaterWindow later([&] {
            if (c.fails) {
                finish(std::string("cannot create the WebView2 controller: the window is gone"));
            } else {
                finish(std::make_unique<test::FakeEngine>(log));
            }
        });
        const auto result = run_app([&](HWND parent, EngineEvents, std::function<void(EngineOutcome)> done) {
            finish = std::move(done);
            // The operator closes the window while the engine is starting;
            // its outcome comes after the window is gone, before the loop ends.
            ::PostMessageW(parent, WM_CLOSE, 0, 0);
            // Posted after WM_CLOSE on the same thread, so it is taken from the queue after it and
            // the outcome meets a closed window.
            later.post();
        });
        // Both cases expect no error: a failure that arrives after the close must not become the
        // run's result.
        EXPECT_EQ(result, std::nullopt) << "closing during start-up is not a failure";
        EXPECT_TRUE(log->navigations.empty()) << "a late engine was attached to the closed window";
        EXPECT_TRUE(log->bounds.empty());
    }
}

}  // namespace
}  // namespace tarnwick::shell::win32
