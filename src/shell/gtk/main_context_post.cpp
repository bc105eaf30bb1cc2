#include "shell/gtk/main_context_post.h"

#include <glib.h>

namespace tarnwick::shell {

void post_to_main_context(UiTask task) {
    // An idle source always goes through the loop. g_main_context_invoke
    // would instead run the task at once on the calling thread whenever that
    // thread can acquire the context, as it can after the loop has ended.
    // Default priority, so answers are not held back behind redraws.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<UiTask*>(data))();
            return G_SOURCE_REMOVE;
        },
        new UiTask(std::move(task)), [](gpointer data) { delete static_cast<UiTask*>(data); });
}

}  // namespace tarnwick::shell
