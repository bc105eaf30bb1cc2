#include "shell/win32/app.h"

#include <objbase.h>

#include <atomic>
#include <memory>

#include "core/commands.h"
#include "platform/win32_text.h"
#include "shell/app.h"
#include "shell/identity.h"
#include "shell/stored_files.h"
#include "shell/win32/bridge_script.h"
#include "shell/win32/main_window.h"
#include "shell/win32/page_host.h"
#include "shell/win32/ui_task.h"

namespace tarnwick::shell::win32 {
namespace {

// WebView2 runs in a single-threaded apartment on the UI thread.
class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

int run_message_loop() {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

std::optional<std::string> run_app(const EngineFactory& factory, const Context& context, CommandThread commands) {
    ComApartment apartment;
    // Answers go back to the UI thread as messages to the window, once it
    // exists (no command can be asked for before).
    std::atomic<HWND> ui_window{nullptr};
    CommandWorker worker([&ui_window](UiTask task) { post_ui_task(ui_window, std::move(task)); }, commands);
    // Declared before the window: the window's engine calls into the host
    // until the window is gone.
    PageHost host(context, worker, start_address, page_assets(), webview2_bridge_script());
    MainWindow window;
    if (auto error = window.create()) return error;
    ui_window = window.handle();
    window.show();

    std::optional<std::string> failure;
    // An engine that finishes after the loop has ended (the operator closed
    // the window first) finds nothing left to attach to.
    auto running = std::make_shared<bool>(true);
    factory(window.handle(), host.events(), [&, running](EngineOutcome outcome) {
        if (!*running) return;
        if (auto* reason = std::get_if<std::string>(&outcome)) {
            failure = *reason;
            window.destroy();
            return;
        }
        auto engine = std::move(std::get<std::unique_ptr<WebEngine>>(outcome));
        host.attach(*engine);
        window.attach(std::move(engine));
    });
    run_message_loop();
    *running = false;
    // The window is gone. A command still running finishes within its own
    // time limits (nothing it writes is left half-done: the plugin is
    // written to a temporary file and renamed); its answer and the queued
    // commands are dropped.
    worker.stop();
    host.detach();
    worker.join();
    discard_ui_tasks();
    return failure;
}

std::optional<std::string> run_app(const EngineFactory& factory, CommandThread commands) {
    const Context context = system_context();
    return run_app(factory, context, commands);
}

}  // namespace tarnwick::shell::win32

namespace tarnwick::shell {

void show_start_failure(const std::string& message) {
    const std::string text = message + "\n\nTarnwick shows its console in the Microsoft Edge WebView2 Runtime. " + "Get it from " +
                             win32::webview2_download_address;
    const std::wstring wide_text = platform::win32::wtf8_to_wide(text);
    const std::wstring title = platform::win32::wtf8_to_wide(product_name);
    ::MessageBoxW(nullptr, wide_text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tarnwick::shell
