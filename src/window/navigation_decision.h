#pragma once
// Where a page in the shell's window may go: one decision for every window shell, made
// from what the webview says of the request and what the shell knows of its window.

#include <string_view>

namespace kestrelon::window {

enum class NavigationKind {
    navigation,  // the window or one of its frames is about to load an address
    new_window,  // the page asks for a second window (window.open, a link's target)
};

enum class NavigationVerdict {
    allow,            // the window (or frame) loads it
    open_in_browser,  // refused here; the system's default browser gets the address
    refuse,           // refused quietly
};

struct NavigationFacts {
    // The window shows the shell's own page for good (its engine has gone).
    bool locked = false;
    // The shell's own origin, e.g. "kestrelon-shell://app/".
    std::string_view shell_origin;
    // The console's address (the engine's); its origin is the one the window stays on.
    std::string_view home;
    // False once the engine has ended: anyone may serve on its port by then.
    bool home_trusted = true;
    std::string_view target;
    // The user's own action (a click, a key) led to the request.
    bool user_gesture = false;
    NavigationKind kind = NavigationKind::navigation;
};

NavigationVerdict decide_navigation(const NavigationFacts& facts);

// What a window locked to the shell's own page may still be sent to (by the shell itself):
// an address on the shell's own origin.
bool locked_window_may_load(std::string_view shell_origin, std::string_view target);

}  // namespace kestrelon::window
