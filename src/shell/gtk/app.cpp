#include "shell/app.h"

#include "core/commands.h"
#include "shell/identity.h"
#include "shell/gtk/main_context_post.h"
#include "shell/gtk/main_window.h"

#include <gtk/gtk.h>

namespace tarnwick::shell {

std::optional<std::string> run(CommandThread commands) {
    g_set_prgname("tarnwick");
    g_set_application_name(product_name);
    // No command line is read: GTK gets no arguments to parse.
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "cannot initialise GTK";
        if (error) g_error_free(error);
        return text;
    }
    const Context context = system_context();
    CommandWorker worker(post_to_main_context, commands);
    create_main_window(&context, &worker);
    gtk_main();
    // The window is gone. A command still running finishes within its own
    // time limits (nothing it writes is left half-done: the plugin is
    // written to a temporary file and renamed); its answer and the queued
    // commands are dropped.
    worker.stop();
    worker.join();
    return std::nullopt;
}

void show_start_failure(const std::string&) {}

}  // namespace tarnwick::shell
