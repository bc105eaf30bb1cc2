#include "shell/app.h"

#include "core/commands.h"
#include "shell/gtk/main_context_post.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/run_window.h"
#include "shell/identity.h"

#include <gtk/gtk.h>

namespace tarnwick::shell {

std::optional<std::string> gtk::run_window(const Context& context, CommandRunner& commands) {
    g_set_prgname("tarnwick");
    g_set_application_name(product_name);
    // No command line is read: GTK gets no arguments to parse.
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "cannot initialise GTK";
        if (error) g_error_free(error);
        return text;
    }
    create_main_window(&context, &commands);
    gtk_main();
    commands.stop();
    return std::nullopt;
}

std::optional<std::string> run() {
    const Context context = system_context();
    CommandWorker worker(post_to_main_context);
    auto result = gtk::run_window(context, worker);
    // The window is gone (or never came): the running command's wait on the
    // daemon is cancelled, its answer and the queued commands are dropped.
    worker.stop();
    worker.join();
    return result;
}

void show_start_failure(const std::string&) {}

}  // namespace tarnwick::shell
