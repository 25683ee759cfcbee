#pragma once
// Window close, hide and the orderly quit.

#include <chrono>

#include "core/app.h"
#include "platform/window.h"

namespace kestrelon {

// UI thread only. Once the shell runs, a close request never simply closes: it hides
// the window (close-to-tray on) or becomes an orderly quit.
void handle_window_event(App& app, platform::Window& window, platform::WindowEvent& event);

// UI thread only. Starts the quit worker unless a quit or an update already runs.
void request_quit(App& app);

// How long a shell the system has asked to end may take: it is gone by then, whether or
// not its engine has stopped.
inline constexpr std::chrono::seconds end_request_limit{10};

// UI thread only. The system asks the process to end (a signal, the end of the session):
// the orderly quit, as from the tray, ending with 0. A second request, or the limit passing
// first (an engine that will not stop, a quit or an update already under way), ends the
// shell at once with 1, the engine left to find its input closed; so does a request to a
// shell whose start failed, which has nothing to stop in order.
void handle_end_request(App& app);

// Stops the engine, then exits with 0; on failure the shell stays up and says why.
// Runs on the thread request_quit starts.
void quit_worker(App& app);

}  // namespace kestrelon
