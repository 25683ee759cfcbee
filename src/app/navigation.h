#pragma once
// What the main window may load: the engine's own pages stay in the window, other web
// addresses go to the default browser, and no page ever gets a second window.

#include <string_view>

#include "platform/opener.h"
#include "support/url.h"

namespace kestrelon {

// True allows the navigation: only addresses on the engine's origin, and only while the
// engine runs (once it has ended, anyone may serve there: its addresses are refused
// quietly). Other http and https addresses are handed to the default browser and refused.
// UI thread only.
bool handle_navigation(platform::Opener& opener, const Origin& engine_origin, bool engine_running,
                       std::string_view address);

// New windows are always refused; http and https addresses open in the default
// browser instead. UI thread only.
void handle_new_window_request(platform::Opener& opener, std::string_view address);

}  // namespace kestrelon
