#pragma once
// What the window does when the engine ends without having been asked to: it stops
// trusting the engine's origin and shows the shell's own page saying so. The tray and
// Quit keep working; with the engine gone, a quit succeeds at once.

#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "platform/process.h"

namespace kestrelon {

// "exit status N", or that it is not known (the output closed, the process lives on).
std::string engine_exit_status_text(std::optional<int> exit_code);

// Posts the move of the main window to the page that says the console has stopped, with
// the exit status on the next line. Any thread.
void show_engine_stopped(App& app, std::optional<int> exit_code);

// From now on an end of the engine nobody asked for runs show_engine_stopped. Called
// once the Desktop record is in place, with the engine's process.
void watch_for_engine_end(App& app, std::shared_ptr<platform::ChildProcess> child);

}  // namespace kestrelon
