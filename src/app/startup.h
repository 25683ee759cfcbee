#pragma once
// The setup hook's work in the first instance: lock, engine, ready message, the
// `Desktop` record, the main window, the tray, then the process's own arguments.

#include <chrono>
#include <string>
#include <vector>

#include "app/app.h"
#include "engine/engine_channel.h"
#include "support/result.h"

namespace kestrelon {

// Runs once, on the UI thread, and blocks it for up to `ready_wait` while no window
// exists. Failures are reported through `report_startup_failure`, never returned.
// `ready_wait` is shortened only by tests.
void startup_sequence(App& app, const std::vector<std::string>& arguments, bool updates_enabled,
                      std::chrono::milliseconds ready_wait = ready_limit);

// Writes startup-error.txt and shows the error box. Once the box is dismissed the
// process ends: with exit code 1 when no `Desktop` record exists, through the orderly
// quit when it does. Without a `Desktop` the single-instance claim is given up at once
// (a shell without a window or tray would otherwise swallow every later launch).
void report_startup_failure(App& app, const Error& error);

}  // namespace kestrelon
