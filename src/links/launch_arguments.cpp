#include "links/launch_arguments.h"

#include "core/window_helpers.h"
#include "desktop/quit.h"
#include "links/install_link.h"
#include "updates/update_flow.h"

namespace kestrelon {

// UI thread only. Looks at the first argument after the program path; the slow part,
// the engine request of an install link, runs on a thread of its own.
void handle_launch_arguments(App& app, const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        show_main_window(app);
        return;
    }
    const std::string& argument = arguments[1];
    if (argument == "--quit") {
        // A start that failed early has nothing to stop in order, only its box to wait for.
        if (app.desktop() == nullptr && app.start_failed.load()) app.shell.exit(1);
        else request_quit(app);
    } else if (argument == "--startup") {
        // A start at sign-in keeps the window hidden.
    } else if (argument == "--check-update") {
        show_main_window(app);
        start_update_check(app);
    } else if (is_install_link_launch(arguments)) {
        start_install_link(app, argument);
    } else {
        show_main_window(app);
    }
}

}  // namespace kestrelon
