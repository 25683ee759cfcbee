#include "window/navigation_decision.h"

#include <string>

#include "support/url.h"

namespace kestrelon::window {
namespace {

// Scheme, host and port. A custom scheme's origin is opaque and never equal to another,
// so the shell's own (kestrelon-shell://app on Linux) is compared by its parts.
bool same_origin(const Url& left, std::string_view other) {
    auto right = Url::parse(other);
    if (!right) return false;
    Origin left_origin = left.origin(), right_origin = right->origin();
    if (!left_origin.is_opaque() || !right_origin.is_opaque()) return left_origin == right_origin;
    return left.scheme() == right->scheme() && left.host_kind() != Url::HostKind::none &&
           left.host() == right->host() && left.port() == right->port();
}

bool is_web_address(const Url& url) {
    std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationFacts& facts) {
    auto target = Url::parse(facts.target);
    if (!target) return NavigationVerdict::refuse;
    const bool new_window = facts.kind == NavigationKind::new_window;

    // The shell's own page holds nothing that should lead anywhere else.
    if (facts.locked) {
        return !new_window && same_origin(*target, facts.shell_origin) ? NavigationVerdict::allow
                                                                                    : NavigationVerdict::refuse;
    }
    // The engine's origin, once the engine has gone, may be anyone's: nothing of it is
    // loaded, and nothing of it is handed to the browser either.
    const bool at_home = same_origin(*target, facts.home);
    if (at_home && !facts.home_trusted) return NavigationVerdict::refuse;

    if (!new_window) {
        if (at_home) return NavigationVerdict::allow;
        // The shell's own pages are never the console's to show.
        if (same_origin(*target, facts.shell_origin)) return NavigationVerdict::refuse;
    }
    // Only the user's own action may end with an address in the browser, as browsers'
    // pop-up blockers have it: scripted moves, redirects, frames loading elsewhere (which
    // WebKit does not tell from the main frame's) and window.open from a timer are refused
    // quietly, or every third-party frame, or a page in a loop, would open browsers.
    if (!facts.user_gesture) return NavigationVerdict::refuse;
    return is_web_address(*target) ? NavigationVerdict::open_in_browser : NavigationVerdict::refuse;
}

bool locked_window_may_load(std::string_view shell_origin, std::string_view target) {
    NavigationFacts facts;
    facts.locked = true;
    facts.shell_origin = shell_origin;
    facts.target = target;
    return decide_navigation(facts) == NavigationVerdict::allow;
}

}  // namespace kestrelon::window
