// The installed tarnwick.exe, start to close, through the stand-in WebView2
// runtime: the creation chain, the settings, the resource filter answering
// every stored file, the bridge running every command against a fake daemon,
// the page kept on its origin, and a clean exit with every runtime object
// released. The script that installs the program and registers the stand-in
// names them in the environment:
//   TARNWICK_UNDER_TEST     the installed tarnwick.exe
//   TARNWICK_STANDIN_ROUTE  "runtime" (registered) or "loader" (beside the exe)
//   TARNWICK_PAGE_DIR       the page build the program stores

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "core/layout.h"
#include "platform/platform.h"
#include "standin_driver.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace standin_test;

// The trailing slash matters: tests append relative paths straight to it, and it is also the
// default source of a posted message.
constexpr const char* page = "https://tarnwick.localhost/";

// Gives an empty string for a variable that is unset or empty and leaves the complaint to the
// caller. The buffer holds the longest value Windows allows, so the returned length is always the
// number of characters copied, without the terminator.
std::wstring required(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    return length ? std::wstring(buffer, length) : std::wstring();
}

// Binary mode keeps line endings as stored, which the byte comparison needs. A file that cannot be
// opened reads as empty.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Two lower-case digits for each byte, high half first: 0xAB gives 10 and 11, so "ab". The
// unsigned loop variable keeps bytes from 0x80 up from turning into negative indexes.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

class WindowThroughStandin : public ::testing::Test {
protected:
    void SetUp() override {
        program_path = required(L"TARNWICK_UNDER_TEST");
        route = utf8(required(L"TARNWICK_STANDIN_ROUTE"));
        ASSERT_FALSE(program_path.empty()) << "TARNWICK_UNDER_TEST names no program";
        report_path = platform_path(tarnwick::test::join(root.path(), "standin-report.jsonl"));
        // The data folders point into the temporary root, which keeps the program away from the
        // real user's profile.
        std::map<std::wstring, std::wstring> environment = {
            {L"TARNWICK_STANDIN_PIPE", pipe.name()},
            {L"TARNWICK_STANDIN_REPORT", report_path},
            {L"LOCALAPPDATA", platform_path(test.local)},
            {L"APPDATA", platform_path(test.roaming)},
        };
        // insert leaves existing keys alone, so a test can add variables this way but cannot
        // replace the four above.
        environment.insert(extra_environment.begin(), extra_environment.end());
        program = std::make_unique<Program>(program_path, environment);
        ASSERT_TRUE(program->started()) << "cannot start " << utf8(program_path);
        ASSERT_TRUE(pipe.wait_for_connection(60s)) << "the stand-in never connected; output: " << program->output();
        // The first document: the program's own navigation went through.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // The defaults make a missing view, or an error answer from the pipe, count as document 0,
        // so the loop polls on until the deadline.
        while (state().value("view", json::object()).value("document", 0) < 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no document after 30 s: " << state().dump();
            std::this_thread::sleep_for(50ms);
        }
    }

    void TearDown() override {
        // This also runs when SetUp failed. The pointer is null if no program path was given, and
        // there is nothing to close if the start failed.
        if (program && program->started() && !closed) close_and_expect_clean_exit();
    }

    static std::wstring platform_path(const std::string& text) { return tarnwick::platform::path_from_text(text).native(); }

    // A missing answer becomes an object with an "error" field, so callers can go on using value()
    // with a default. That default should be the opposite of what is expected: value("answered",
    // false) then fails the test when no answer came.
    json ask(const json& request) {
        std::optional<json> answer = pipe.ask(request);
        return answer ? *answer : json{{"error", "no answer from the stand-in"}};
    }
    // Each call is a fresh round trip. Take one copy when several values have to belong to the
    // same moment.
    json state() { return ask({{"do", "state"}}); }

    // The page's message, as chrome.webview.postMessage sends it.
    json post(const json& message, const std::string& source = page) {
        // The message is sent as JSON text inside a string field, not as a nested object, since
        // get_WebMessageAsJson hands over text as well.
        return ask({{"do", "message"}, {"source", source}, {"json", message.dump()}});
    }

    // The window's reply to call `id`, waited for up to `limit`.
    std::optional<json> reply_to(const json& id, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Replies are kept in the member list, so one fetched while waiting for another id can
            // still be found by a later call.
            for (const json& reply : ask({{"do", "replies"}}).value("replies", json::array())) replies.push_back(reply);
            for (const json& reply : replies) {
                // Matches on the id alone and takes the oldest hit. After a reload, when ids start
                // over, this cannot tell the two documents apart.
                if (reply["message"].value("id", json()) == id) return reply["message"];
            }
            // Checked after the search, so a limit of 0 ms still fetches and looks once.
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
    }

    // The operator closes the window: exit code 0, nothing written, and the
    // stand-in saw every object released and nothing called out of place.
    void close_and_expect_clean_exit() {
        // Set before the first check, so an assertion that returns early does not lead to a second
        // close from TearDown.
        closed = true;
        EXPECT_EQ(ask({{"do", "close"}}).value("posted", false), true);
        // The exit has to come first: the output and the report are complete only once the process
        // has gone.
        const std::optional<DWORD> code = program->exit_code(30s);
        ASSERT_TRUE(code.has_value()) << "still running 30 s after the close";
        EXPECT_EQ(*code, 0u);
        EXPECT_EQ(program->output(), expected_output) << "a clean run writes nothing";
        const std::vector<json> report = read_report(report_path);
        ASSERT_FALSE(report.empty());
        bool controller_closed = false;
        for (const json& line : report) {
            const std::string event = line.value("event", "");
            EXPECT_NE(event, "unexpected_slot") << line.dump();
            EXPECT_NE(event, "exception_escaped") << line.dump();
            EXPECT_NE(event, "controller_released_open") << line.dump();
            EXPECT_NE(event, "unreadable") << line.dump();
            // The default of false means a close event without this field counts as a failure,
            // just as a missing event does.
            if (event == "controller_closed") controller_closed = line.value("parent_is_window", false);
        }
        EXPECT_TRUE(controller_closed) << "the controller is closed while its window still exists";
        const json& last = report.back();
        // The balance of objects and handlers is in the exit line, so that line must be the last
        // one before its numbers mean anything.
        ASSERT_EQ(last.value("event", ""), "exit") << last.dump();
        EXPECT_EQ(last["live"], json::object()) << "objects never released: " << last["live"].dump();
        EXPECT_EQ(last["handlers_held"], 0) << "the stand-in kept handler references";
    }

    // The order of the members matters. The context below is built from this folder's path, and
    // destruction runs in reverse, so the program goes before the pipe and the folder goes last.
    tarnwick::test::TempDir root;
    // The number is also the port on which the daemon tests open their FakeDaemon; change them
    // together.
    tarnwick::test::TestContext test = tarnwick::test::make_test_context(root.path(), 45678);
    std::wstring program_path;
    std::string route;
    std::wstring report_path;
    ControlPipe pipe;
    std::unique_ptr<Program> program;
    std::vector<json> replies;
    bool closed = false;
    // What a test asks of the stand-in beyond the defaults, and what the
    // program is expected to have written once it has closed.
    std::map<std::wstring, std::wstring> extra_environment;
    std::string expected_output;
};

TEST_F(WindowThroughStandin, CreatesTheViewThroughTheRuntimeAndConfiguresIt) {
    // Read while the program is still running, so it holds only what has been written so far.
    // SetUp has already waited for a document, which puts the creation steps behind this point.
    const std::vector<json> report = read_report(report_path);
    const auto entry = std::find_if(report.begin(), report.end(), [](const json& line) { return line["event"] == "entry"; });
    ASSERT_NE(entry, report.end());
    EXPECT_EQ((*entry)["route"], route);
    EXPECT_EQ((*entry)["user_data_folder"], tarnwick::test::join(test.local, "Tarnwick\\WebView2"));
    // The kind is checked only for the registered route; the loader route skips it.
    if (route == "runtime") {
        EXPECT_EQ((*entry)["runtime_kind"], 0) << "the installed Evergreen runtime";
    }
    const auto completed =
        std::find_if(report.begin(), report.end(), [](const json& line) { return line["event"] == "environment_completed"; });
    ASSERT_NE(completed, report.end());
    // Comparing the thread recorded at the entry call with the one at completion shows that the
    // result was not delivered from a worker.
    EXPECT_EQ((*completed)["thread"], (*entry)["thread"]) << "the outcome comes back on the UI thread";

    const json now = state();
    const json& view = now["view"];
    EXPECT_EQ(now["visible"], true);
    EXPECT_EQ(now["parent_is_window"], true);
    const HWND window = find_window(program->id(), L"TarnwickMainWindow", 10s);
    ASSERT_NE(window, nullptr);
    RECT client{};
    ::GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so the bounds are expected as [0, 0, width, height].
    EXPECT_EQ(now["bounds"], json({client.left, client.top, client.right, client.bottom})) << "the page fills the client area";
    // Without this, an empty client area and empty bounds would agree and pass.
    EXPECT_GT(client.right, 0);

    // Exactly one navigation: a second would mean that the program loaded the page twice while
    // starting. Its script counts were taken when the navigation was requested.
    ASSERT_EQ(view["navigations"].size(), 1u) << view.dump();
    EXPECT_EQ(view["navigations"][0]["uri"], page);
    EXPECT_EQ(view["navigations"][0]["scripts_added"], 1) << "the bridge script is added before the first navigation";
    EXPECT_EQ(view["navigations"][0]["scripts_confirmed"], 1) << "and the runtime has taken it";
    EXPECT_EQ(view["source"], page);
    // Comparing the whole list also rules out a second, wider filter.
    EXPECT_EQ(view["filters"], json::parse(R"([{"uri":"https://tarnwick.localhost/*","context":0}])"));
    for (const char* event :
         {"NavigationStarting", "WebMessageReceived", "NewWindowRequested", "WebResourceRequested", "ContentLoading", "ProcessFailed"}) {
        // One subscriber for each event rules out both a forgotten handler and one added twice.
        EXPECT_EQ(view["subscribers"][event], 1) << event;
    }

    // A release build: no developer tools, no browser context menu, no zoom;
    // scripts and messages stay on.
    const json& values = view["settings"]["values"];
    EXPECT_EQ(values["AreDevToolsEnabled"], false);
    EXPECT_EQ(values["AreDefaultContextMenusEnabled"], false);
    EXPECT_EQ(values["IsZoomControlEnabled"], false);
    EXPECT_EQ(values["AreBrowserAcceleratorKeysEnabled"], false) << "F5 and Ctrl+R must not reload the console";
    EXPECT_EQ(values["IsScriptEnabled"], true);
    EXPECT_EQ(values["IsWebMessageEnabled"], true);
}

TEST_F(WindowThroughStandin, AnswersEveryStoredFileThroughTheFilter) {
    const std::filesystem::path dist(required(L"TARNWICK_PAGE_DIR"));
    ASSERT_TRUE(std::filesystem::is_regular_file(dist / "index.html")) << utf8(dist.native());
    // The expected type by file extension. A stored file with any other extension fails the lookup
    // below, so a new kind of file in the page build needs a line here.
    const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                      {".js", "text/javascript; charset=utf-8"},
                                                      {".css", "text/css; charset=utf-8"},
                                                      {".png", "image/png"}};
    struct Case {
        std::string uri;
        std::filesystem::path file;  // empty: not a stored file
    };
    // The bare origin has to give index.html, and a query must not change which file is found.
    std::vector<Case> cases = {{page, dist / "index.html"}, {std::string(page) + "?from=start", dist / "index.html"}};
    std::string script;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        // generic_string turns the backslashes of a Windows path into the forward slashes an
        // address needs.
        std::string path = std::filesystem::relative(entry.path(), dist).generic_string();
        cases.push_back({std::string(page) + path, entry.path()});
        if (entry.path().extension() == ".js") script = path;
    }
    ASSERT_FALSE(script.empty()) << "the page build has a script";
    cases.push_back({std::string(page) + script + "?v=2", dist / script});
    // Names no stored file holds, however they are spelled.
    const std::vector<std::string> missing_files = {"nope.js",           "assets",        "assets/",   "assets%2F" + script.substr(7),
                                                    "%2e%2e/index.html", "index.html%00", "INDEX.HTML"};
    for (const std::string& missing : missing_files) {
        cases.push_back({std::string(page) + missing, {}});
    }

    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const json answer = ask({{"do", "resource"}, {"uri", c.uri}});
        // Two separate facts: the address matched the program's filter, and its handler supplied a
        // response.
        ASSERT_EQ(answer.value("filtered", false), true) << answer.dump();
        ASSERT_EQ(answer.value("answered", false), true) << answer.dump();
        const json& response = answer["response"];
        if (c.file.empty()) {
            // A missing file is answered by the program too. Leaving it unanswered would let the
            // engine try the address on the network.
            EXPECT_EQ(response["status"], 404);
            EXPECT_EQ(response["reason"], "Not Found");
            EXPECT_EQ(response["headers"], "Content-Type: text/plain; charset=utf-8");
            continue;
        }
        ++stored;
        EXPECT_EQ(response["status"], 200);
        EXPECT_EQ(response["reason"], "OK");
        const auto type = types.find(c.file.extension().string());
        ASSERT_NE(type, types.end()) << "no expected type for " << c.file.extension();
        // The only header: the document carries its own policy.
        EXPECT_EQ(response["headers"], "Content-Type: " + type->second);
        const std::string bytes = file_bytes(c.file);
        EXPECT_EQ(response["body_size"], bytes.size());
        // Compared inside EXPECT_TRUE so that a mismatch names the file without printing both
        // bodies in hex.
        EXPECT_TRUE(response["body_hex"] == hex(bytes)) << "the body differs from " << utf8(c.file.native());
    }
    EXPECT_GE(stored, 4) << "the document, its script, its style sheet and its image";
    const std::string index = file_bytes(dist / "index.html");
    // The responses carry only a content type, so the policy has to be inside the document itself.
    EXPECT_NE(index.find("http-equiv=\"Content-Security-Policy\""), std::string::npos) << "the document carries its policy";

    // Another origin is not the filter's: the engine would fetch it itself.
    for (const char* other :
         {"https://example.com/index.html", "https://tarnwick.localhost.example/index.html", "http://tarnwick.localhost/"}) {
        // The default of true makes a missing answer fail. The addresses differ from the page in
        // host, in a longer host that merely starts with the same text, and in scheme.
        EXPECT_EQ(ask({{"do", "resource"}, {"uri", other}}).value("filtered", true), false) << other;
    }
}

TEST_F(WindowThroughStandin, KeepsThePageOnItsOriginAndOpensNoWindows) {
    const struct {
        const char* uri;
        bool allowed;
    } navigations[] = {
        {"https://tarnwick.localhost/index.html", true},
        {"https://tarnwick.localhost/?view=projects", true},
        {"https://example.com/", false},
        {"https://tarnwick.localhost.example/", false},
        {"https://tarnwick.localhost@example.com/", false},
        {"http://tarnwick.localhost/", false},
        {"file:///C:/Windows/win.ini", false},
        {"javascript:alert(1)", false},
    };
    long document = state()["view"]["document"];
    for (const auto& navigation : navigations) {
        SCOPED_TRACE(navigation.uri);
        const json answer = ask({{"do", "navigate"}, {"uri", navigation.uri}});
        EXPECT_EQ(answer.value("cancelled", !navigation.allowed), !navigation.allowed) << answer.dump();
        if (navigation.allowed) {
            // Each allowed navigation must produce exactly one new document: starting from 1, the
            // two give 2 and 3.
            EXPECT_EQ(answer.value("document", 0L), ++document);
        }
    }
    // The source is still the last allowed address, so none of the six refused ones after it
    // replaced the page.
    EXPECT_EQ(state()["view"]["source"], "https://tarnwick.localhost/?view=projects");

    // The page's own address is tried as well, because new windows are refused wherever they lead.
    for (const char* uri : {"https://example.com/", page}) {
        const json answer = ask({{"do", "new_window"}, {"uri", uri}});
        EXPECT_EQ(answer["handlers"], 1) << uri;
        EXPECT_EQ(answer["handled"], true) << uri << ": handled, so the runtime opens nothing";
        EXPECT_EQ(answer["new_window"], false) << uri;
    }
}

TEST_F(WindowThroughStandin, AnswersOnlyItsOwnPage) {
    const json call = {{"id", 1}, {"command", "no_such_command"}, {"args", json::object()}};
    for (const char* other : {"https://example.com/", "https://tarnwick.localhost.example/", "null"}) {
        // One handler did receive the message, so the silence that follows is the program's
        // decision and not a lost delivery. The source "null" is what an opaque origin reports.
        EXPECT_EQ(post(call, other)["handlers"], 1) << other;
    }
    EXPECT_EQ(reply_to(1, 1500ms), std::nullopt) << "a message from another origin is ignored";

    // Sends the same unknown command from the right source. It earns an error reply that names the
    // command, which shows that the earlier silence was due to the source and not to the command.
    EXPECT_EQ(post({{"id", 2}, {"command", "no_such_command"}, {"args", json::object()}})["handlers"], 1);
    const std::optional<json> reply = reply_to(2);
    ASSERT_TRUE(reply.has_value()) << "the page's own message is answered";
    EXPECT_EQ((*reply)["ok"], false);
    EXPECT_NE((*reply)["error"].get<std::string>().find("no_such_command"), std::string::npos) << reply->dump();
    // Looks once more without waiting. By now a later message has been answered, so a slow reply
    // to the first would probably have shown up.
    EXPECT_EQ(reply_to(1, 0ms), std::nullopt) << "the ignored call never got an answer";
}

TEST_F(WindowThroughStandin, RunsEveryCommandAgainstTheDaemon) {
    tarnwick::test::FakeDaemon daemon(45678);
    // Skipping ends only the test body; TearDown still closes the program and checks its exit.
    if (!daemon.listening()) GTEST_SKIP() << "port 45678 is taken by another program; the bridge round trip needs it";
    // Fixed answers for the three routes. The token given here is looked for in the recorded RPC
    // request at the end.
    daemon.route("GET /health", tarnwick::test::Reply::json(R"({"version":"9.1.0","uptime":12})"));
    daemon.route("GET /auth-token", tarnwick::test::Reply::json(R"({"token":"tok-7"})"));
    daemon.route("POST /rpc", tarnwick::test::Reply::json(R"({"type":"git:status","payload":{"clean":true}})"));
    // One cached project, 777, with a single script entry. The list command must later report
    // exactly that: one project and a script count of 1.
    const std::string place = tarnwick::test::join(tarnwick::platform::path_to_text(tarnwick::place_cache_dir(test.context)), "777");
    tarnwick::test::write_text(tarnwick::test::join(place, "scripts.json"), R"({"updatedAt":"2026-01-02","scripts":[{"size":3}]})");

    // The order is the order of execution, since each call is answered before the next is sent.
    // The three reads come first, then the actions.
    const json calls[] = {
        {{"command", "app_status"}, {"args", json::object()}},
        {{"command", "list_projects"}, {"args", json::object()}},
        {{"command", "daemon_rpc"}, {"args", {{"messageType", "git:status"}, {"placeId", "777"}, {"payload", json::object()}}}},
        {{"command", "set_autostart"}, {"args", {{"enabled", true}}}},
        {{"command", "save_ai_config"}, {"args", {{"provider", "p"}, {"apiKey", "k"}, {"model", "m"}, {"aiMaxTokens", 100}}}},
        {{"command", "start_daemon"}, {"args", json::object()}},
        {{"command", "restart_daemon"}, {"args", json::object()}},
        {{"command", "stop_daemon"}, {"args", json::object()}},
        {{"command", "check_updates"}, {"args", json::object()}},
        {{"command", "repair_daemon"}, {"args", json::object()}},
        {{"command", "open_downloads"}, {"args", json::object()}},
        {{"command", "reveal_logs"}, {"args", json::object()}},
        {{"command", "install_bridge_plugin"}, {"args", json::object()}},
        {{"command", "reveal_plugin_folder"}, {"args", json::object()}},
    };
    std::map<std::string, json> values;
    int id = 100;
    // Taken by copy because an id is added to each call; the ids run from 101 to 114, so no reply
    // can be mistaken for another call's.
    for (json call : calls) {
        const std::string command = call["command"];
        SCOPED_TRACE(command);
        call["id"] = ++id;
        EXPECT_EQ(post(call)["handlers"], 1);
        const std::optional<json> reply = reply_to(id, 60s);
        ASSERT_TRUE(reply.has_value()) << "no reply";
        // "ok" says that the command ran and returned a value. Whether the action achieved its aim
        // is the separate "success" field inside that value.
        ASSERT_EQ((*reply)["ok"], true) << reply->dump();
        values[command] = (*reply)["value"];
        // These three return data in shapes of their own and are checked after the loop.
        if (command == "app_status" || command == "list_projects" || command == "daemon_rpc") continue;
        // Every action answers an ActionResult with a fresh status.
        const json& value = (*reply)["value"];
        // Only the type is checked, so an action may report failure and still pass here; the
        // plugin installation is held to true further down.
        EXPECT_TRUE(value["success"].is_boolean()) << value.dump();
        EXPECT_TRUE(value["message"].is_string()) << value.dump();
        // This holds even after stop_daemon, because the fake daemon lives in the test and goes on
        // listening.
        EXPECT_EQ(value["status"]["daemonReachable"], true) << value.dump();
    }
    EXPECT_EQ(values["app_status"]["daemonReachable"], true);
    EXPECT_EQ(values["app_status"]["authTokenAvailable"], true);
    EXPECT_EQ(values["app_status"]["health"]["version"], "9.1.0");
    ASSERT_EQ(values["list_projects"].size(), 1u) << values["list_projects"].dump();
    EXPECT_EQ(values["list_projects"][0]["placeId"], "777");
    EXPECT_EQ(values["list_projects"][0]["scriptsCount"], 1);
    EXPECT_EQ(values["daemon_rpc"]["payload"], json::parse(R"({"clean":true})"));
    const json& installed = values["install_bridge_plugin"];
    EXPECT_EQ(installed["success"], true) << installed.dump();
    // Success alone is not trusted: the path in the returned status must lead to a real file.
    EXPECT_TRUE(std::filesystem::is_regular_file(platform_path(installed["status"]["bridgePluginPath"].get<std::string>())));

    bool rpc_with_token = false;
    for (const std::string& request : daemon.requests()) {
        // rfind with position 0 is a test for the start of the text. The header is searched with
        // the line breaks on both sides, so a token such as "tok-77" would not match.
        rpc_with_token =
            rpc_with_token || (request.rfind("POST /rpc ", 0) == 0 && request.find("\r\nx-quorvex-token: tok-7\r\n") != std::string::npos);
    }
    EXPECT_TRUE(rpc_with_token) << "the RPC reached the daemon with its token";
}

// A reload while the old document's calls wait: the new document, which
// numbers its calls from 1 again, gets only its own replies, and the old
// document's queued action never reaches the daemon.
TEST_F(WindowThroughStandin, AReloadDropsTheOldDocumentsCallsAndReplies) {
    tarnwick::test::FakeDaemon daemon(45678);
    if (!daemon.listening()) GTEST_SKIP() << "port 45678 is taken by another program; the stalled call needs it";
    // A daemon that accepts and never answers: the status read holds the
    // worker for its whole time limit.
    daemon.route("GET /health", tarnwick::test::Reply::silent_after(""));
    // The first call occupies the worker and the second waits behind it. These are the two fates
    // under test: a result that comes too late, and a call that has not started.
    post({{"id", 1}, {"command", "app_status"}, {"args", json::object()}});
    post(
        {{"id", 2}, {"command", "daemon_rpc"}, {"args", {{"messageType", "git:status"}, {"placeId", "777"}, {"payload", json::object()}}}});
    const auto stalled_by = std::chrono::steady_clock::now() + 30s;
    // The reload must not come before the status read is really under way, or nothing would be
    // stalled and the test would prove nothing.
    while (daemon.requests().empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), stalled_by) << "the status read never reached the daemon";
        std::this_thread::sleep_for(20ms);
    }

    // Zero is S_OK; the default of -1 makes a missing answer fail.
    ASSERT_EQ(ask({{"do", "reload"}}).value("result", -1L), 0L);
    const auto reloaded_by = std::chrono::steady_clock::now() + 30s;
    // The document from SetUp is number 1, so the reloaded one is number 2.
    while (state()["view"].value("document", 0L) < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), reloaded_by) << "no second document";
        std::this_thread::sleep_for(20ms);
    }
    // Uses id 1 again on purpose, with another command. A project list is an array and a status is
    // an object, so the value shows whose result arrived.
    post({{"id", 1}, {"command", "list_projects"}, {"args", json::object()}});

    // The new document's first reply is its own list, not the old status.
    std::optional<json> first_new;
    const auto answered_by = std::chrono::steady_clock::now() + 60s;
    while (!first_new) {
        for (const json& reply : ask({{"do", "replies"}}).value("replies", json::array())) {
            replies.push_back(reply);
            // Selects by document number, which reply_to does not look at; it would accept the old
            // document's answer to id 1.
            if (!first_new && reply["document"] == 2) first_new = reply["message"];
        }
        ASSERT_LT(std::chrono::steady_clock::now(), answered_by) << "the new document's call got no reply";
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ((*first_new)["id"], 1);
    EXPECT_EQ((*first_new)["ok"], true) << first_new->dump();
    EXPECT_TRUE((*first_new)["value"].is_array()) << "another command's result: " << first_new->dump();
    for (const json& reply : replies) EXPECT_NE(reply["message"]["id"], 2) << "the dropped call was answered: " << reply.dump();
    for (const std::string& request : daemon.requests()) {
        // Position 0 would mean that the request starts with the RPC line.
        EXPECT_NE(request.rfind("POST /rpc ", 0), 0u) << "the old document's queued call ran after the reload";
    }
}

// COREWEBVIEW2_PROCESS_FAILED_KIND values.
constexpr int browser_process_exited = 0;
constexpr int render_process_exited = 1;

json bounds_of(const json& state) { return state["bounds"]; }

// A renderer that dies is reloaded once; when it dies again the window gives
// the page's area to its notice. Both are logged.
TEST_F(WindowThroughStandin, ARendererFailureReloadsOnceThenShowsTheNotice) {
    const long before = state()["view"]["document"];
    const json page_bounds = bounds_of(state());
    // The later check for an empty rectangle means something only if the page had an area to begin
    // with.
    ASSERT_NE(page_bounds, json({0, 0, 0, 0}));

    EXPECT_EQ(ask({{"do", "process_failed"}, {"kind", render_process_exited}})["handlers"], 1);
    const auto reloaded_by = std::chrono::steady_clock::now() + 30s;
    // Counts from the number read before the failure, so one reload is exactly one more document.
    while (state()["view"].value("document", 0L) < before + 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), reloaded_by) << "the page was not reloaded after its renderer died";
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(bounds_of(state()), page_bounds) << "the reloaded page keeps the window";

    EXPECT_EQ(ask({{"do", "process_failed"}, {"kind", render_process_exited}})["handlers"], 1);
    // A fixed pause, since the point is that no reload follows and there is no event to wait for.
    std::this_thread::sleep_for(500ms);
    const json after = state();
    EXPECT_EQ(after["view"]["document"], before + 1) << "a second failure is not reloaded";
    EXPECT_EQ(bounds_of(after), json({0, 0, 0, 0})) << "the notice takes the page's area";
    // One line for each of the two failures. TearDown compares this with the output after the
    // program has closed, where it otherwise expects nothing.
    expected_output = "tarnwick: the page's renderer process exited\r\ntarnwick: the page's renderer process exited\r\n";
}

TEST_F(WindowThroughStandin, ABrowserProcessExitShowsTheNoticeAtOnce) {
    const long before = state()["view"]["document"];
    EXPECT_EQ(ask({{"do", "process_failed"}, {"kind", browser_process_exited}})["handlers"], 1);
    // As above, gives an unwanted reload time to happen before the state is read.
    std::this_thread::sleep_for(500ms);
    const json after = state();
    EXPECT_EQ(after["view"]["document"], before) << "nothing left to reload";
    EXPECT_EQ(bounds_of(after), json({0, 0, 0, 0}));
    expected_output = "tarnwick: the browser process exited\r\n";
}

// A runtime slow to take the bridge script: the first navigation waits for
// it, or the first document would run without the bridge.
class LateBridgeScript : public WindowThroughStandin {
protected:
    // Set in the constructor because SetUp starts the program; a test body would be too late. The
    // delay of 1500 ms stays well inside SetUp's 30 s wait for a document.
    LateBridgeScript() { extra_environment = {{L"TARNWICK_STANDIN_SCRIPT_LATE_MS", L"1500"}}; }
};

TEST_F(LateBridgeScript, TheFirstNavigationWaitsForTheScript) {
    const json now = state();
    const json& first = now["view"]["navigations"][0];
    EXPECT_EQ(first["uri"], page);
    EXPECT_EQ(first["scripts_confirmed"], 1) << first.dump();
    std::vector<std::string> order;
    for (const json& line : read_report(report_path)) {
        const std::string event = line.value("event", "");
        if (event == "script_confirmed" || event == "navigate") order.push_back(event);
    }
    // Comparing the whole list checks the order and also that each event occurred exactly once.
    EXPECT_EQ(order, (std::vector<std::string>{"script_confirmed", "navigate"}));
}

// The static texts of a message box, one to a line.
std::string dialog_text(HWND dialog) {
    std::wstring text;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            // Window class names ignore case, so the comparison does too. Returning TRUE goes on
            // to the next child; FALSE would end the enumeration.
            if (_wcsicmp(name, L"Static") != 0) return TRUE;
            // One character more than the reported length, because GetWindowTextW writes a
            // terminator. For a text of 5 characters the buffer has 6, and the resize to the count
            // returned brings it back to 5.
            std::wstring line(::GetWindowTextLengthW(child) + 1, L'\0');
            line.resize(::GetWindowTextW(child, line.data(), static_cast<int>(line.size())));
            *reinterpret_cast<std::wstring*>(data) += line + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return utf8(text);
}

// The runtime failing a step of the creation chain: the window names the
// step and the runtime's code, exits 101 once the box is answered, and keeps
// no runtime object.
TEST(StandinFailures, AFailedCreationStepIsShownAndExits101) {
    const struct {
        const wchar_t* step;
        const char* shown;
    } cases[] = {
        {L"environment", "cannot create the WebView2 environment: "},
        {L"controller", "cannot create the WebView2 controller: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.step));
        tarnwick::test::TempDir root;
        const std::wstring report_path = tarnwick::platform::path_from_text(tarnwick::test::join(root.path(), "report.jsonl")).native();
        // Started without the fixture: there is no control pipe, because the program is expected
        // to stop before a page exists. The report file is the only source on what the runtime
        // saw.
        Program program(required(L"TARNWICK_UNDER_TEST"), {{L"TARNWICK_STANDIN_FAIL", c.step}, {L"TARNWICK_STANDIN_REPORT", report_path}});
        ASSERT_TRUE(program.started());
        // "#32770" is the window class of Windows dialogs, message boxes included.
        const HWND box = find_window(program.id(), L"#32770", 60s);
        ASSERT_NE(box, nullptr) << "no message box";
        // The text has to be read before the box is answered, as the OK message below closes it.
        const std::string shown = dialog_text(box);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        // A failed HRESULT has its top bit set, so its first hex digit is at least 8; the codes
        // expected here begin with exactly 8.
        EXPECT_NE(shown.find("(HRESULT 0x8"), std::string::npos) << shown;
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_EQ(program.exit_code(30s), std::optional<DWORD>(101));
        const std::vector<json> report = read_report(report_path);
        ASSERT_FALSE(report.empty());
        // Even on this path the report must end with the exit line, which shows that the process
        // ended in an orderly way and that the counts below are final.
        EXPECT_EQ(report.back().value("event", ""), "exit");
        EXPECT_EQ(report.back()["live"], json::object()) << report.back().dump();
        EXPECT_EQ(report.back()["handlers_held"], 0);
    }
}

}  // namespace
