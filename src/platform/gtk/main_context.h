#pragma once
// Queuing work on GLib's default main context, which the UI thread runs.

#include <glib.h>

#include <chrono>
#include <functional>

namespace kestrelon::platform {

// Queues `task` for the thread that iterates the default main context, from any thread;
// never runs it in place. Tasks queued before the loop starts run once it does.
void queue_on_main_context(std::function<void()> task, gint priority = G_PRIORITY_DEFAULT);

// Queues `task` for that thread once `delay` has passed, from any thread.
void queue_on_main_context_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace kestrelon::platform
