#pragma once
// Install links (`kestrelon://install/` and a short id) and handing them to the engine.

#include <string>
#include <vector>

#include "core/app.h"
#include "support/url.h"

namespace kestrelon {

// True when a launch carries exactly one argument and it is a valid install link.
bool is_install_link_launch(const std::vector<std::string>& arguments);

// The local console's components view: `origin` with the fragment "components".
std::string components_address(const Url& origin);

// Starts forward_install_link on a thread of its own, unless the same link is already
// waiting for its answer. UI thread only.
void start_install_link(App& app, std::string link);

// Sends the link to the engine as a "deep-link" request and shows the outcome. Runs
// on a worker (it waits up to 20 s for the engine); never on the UI thread. A link whose
// turn comes while the engine is being stopped waits for the outcome: it gives up without
// a word once the engine has ended, and goes on when the shutdown failed.
void forward_install_link(App& app, std::string link);

}  // namespace kestrelon
