#pragma once
// Window close, hide and the orderly quit.

#include "core/app.h"
#include "platform/window.h"

namespace kestrelon {

// UI thread only. Once the shell runs, a close request never simply closes: it hides
// the window (close-to-tray on) or becomes an orderly quit.
void handle_window_event(App& app, platform::Window& window, platform::WindowEvent& event);

// UI thread only. Starts the quit worker unless a quit or an update already runs.
void request_quit(App& app);

// Stops the engine, then exits with 0; on failure the shell stays up and says why.
// Runs on the thread request_quit starts.
void quit_worker(App& app);

}  // namespace kestrelon
