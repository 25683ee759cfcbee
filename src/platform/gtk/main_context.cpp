#include "platform/gtk/main_context.h"

#include <utility>

namespace kestrelon::platform {
namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

// g_main_context_invoke is not used: it runs the task at once on whichever thread can
// acquire the context, which before the loop starts may be a worker thread, and inline
// on the UI thread, where callers expect it to run later.
void queue_on_main_context(std::function<void()> task, gint priority) {
    g_idle_add_full(priority, run_task, new std::function<void()>(std::move(task)), delete_task);
}

void queue_on_main_context_after(std::chrono::milliseconds delay, std::function<void()> task) {
    // Attached to the default context from any thread, as g_idle_add is.
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace kestrelon::platform
