#include "shell/win32/app.h"

#include <memory>

#include "core/commands.h"
#include "shell/identity.h"
#include "shell/stored_files.h"
#include "shell/bridge_script.h"
#include "shell/win32/com_apartment.h"
#include "shell/win32/main_window.h"
#include "shell/win32/page_host.h"
#include "shell/win32/ui_task.h"

namespace tarnwick::shell::win32 {
namespace {

void run_message_loop() {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

std::optional<std::string> run_app(const EngineFactory& factory, const Context& context) {
    ComApartment apartment;
    // Answers wait in `tasks` for the UI thread, which the window wakes.
    UiTaskQueue tasks;
    CommandWorker worker([&tasks](UiTask task) { tasks.post(std::move(task)); });
    MainWindow* shown = nullptr;
    PageHost host(context, worker, start_address, page_assets(), bridge_script(), [&shown](const std::string& text) {
        if (shown) shown->show_notice(text);
    });
    // The host lets go of the engine before the window destroys it.
    MainWindow window(tasks, [&host] { host.detach(); });
    if (auto error = window.create()) return error;
    shown = &window;
    window.show();

    std::optional<std::string> failure;
    // An outcome that arrives once the window is gone (the operator closed
    // it during start-up) has nothing left to attach to or report: closing
    // is not a failure.
    auto open = std::make_shared<bool>(true);
    factory(window.handle(), host.events(), [&, open](EngineOutcome outcome) {
        if (!*open || !window.handle()) return;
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
    *open = false;
    shown = nullptr;
    // The window is gone. The running command's wait on the daemon is
    // cancelled (nothing it writes is left half-done: the plugin is written
    // to a temporary file and renamed); its answer and the queued commands
    // are dropped.
    worker.stop();
    worker.join();
    tasks.discard();
    return failure;
}

std::optional<std::string> run_app(const EngineFactory& factory) {
    const Context context = system_context();
    return run_app(factory, context);
}

}  // namespace tarnwick::shell::win32
