#include "app/navigation.h"

#include <cassert>

#include "platform/shell_origin.h"
#include "support/url.h"
#include "window/navigation_decision.h"

namespace kestrelon {

bool handle_navigation(App& app, std::string_view engine_address, bool engine_running,
                       const platform::NavigationRequest& request) {
    // The webview asks from its own event handlers, on the UI thread; nothing else may.
    assert(app.shell.on_ui_thread());
    window::NavigationFacts facts;
    facts.locked = request.locked;
    facts.shell_origin = platform::shell_origin;
    facts.home = engine_address;
    facts.home_trusted = engine_running;
    facts.target = request.url;
    facts.user_gesture = request.user_gesture;
    facts.kind = request.new_window ? window::NavigationKind::new_window : window::NavigationKind::navigation;
    window::NavigationVerdict verdict = window::decide_navigation(facts);
    if (verdict == window::NavigationVerdict::open_in_browser) {
        // Not from here: this runs inside the webview's own event handler, where WebView2
        // forbids modal UI and nested message loops, and the system's shell may ask the
        // user which program to open the address with. Nothing to tell the user if the
        // browser cannot be started: the window stays put.
        if (auto url = Url::parse(request.url)) {
            app.shell.post([&opener = app.opener, address = url->href()] { (void)opener.open_url(address); });
        }
    }
    return verdict == window::NavigationVerdict::allow;
}

}  // namespace kestrelon
