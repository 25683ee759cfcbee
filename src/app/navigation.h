#pragma once
// What the main window's pages may do: the engine's own pages stay in the window, other
// web addresses the user asked for go to the default browser, and no page ever gets a
// second window.

#include <string_view>

#include "app/app.h"
#include "platform/window.h"

namespace kestrelon {

// The main window's navigation handler (WindowOptions::on_navigation): true allows the
// request. `engine_address` is the engine's origin, trusted while `engine_running` (once
// it has ended, anyone may serve there: its addresses are refused quietly). An address
// for the browser goes there once the handler has returned (a task posted to the UI
// thread); a failure to start the browser is not the page's to hear. UI thread only.
bool handle_navigation(App& app, std::string_view engine_address, bool engine_running,
                       const platform::NavigationRequest& request);

}  // namespace kestrelon
