// tarnwick_fake_window.exe: tarnwick.exe's entry and window with a fake
// engine in place of WebView2, so a test can start it as a process, look at
// its window and close it. TARNWICK_FAKE_ENGINE=fail makes the engine fail
// as a missing runtime would.

#include "platform/platform.h"
#include "shell/app.h"
#include "shell/win32/app.h"
#include "shell/win32/tests/fake_engine.h"

namespace tarnwick::shell {

std::optional<std::string> run() {
    return win32::run_app([](HWND, win32::EngineEvents, std::function<void(win32::EngineOutcome)> done) {
        if (platform::environment_variable("TARNWICK_FAKE_ENGINE") == "fail") {
            done(std::string("the fake engine stands in for a missing WebView2 runtime"));
            return;
        }
        done(std::make_unique<win32::test::FakeEngine>(std::make_shared<win32::test::FakeEngineLog>()));
    });
}

}  // namespace tarnwick::shell
