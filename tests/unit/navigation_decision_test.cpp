#include "window/navigation_decision.h"

#include <gtest/gtest.h>

namespace kestrelon::window {
namespace {

constexpr const char* home = "http://127.0.0.1:47811/";
// Both systems' own origins: a private scheme (WebKitGTK) and a reserved https host (WebView2).
constexpr const char* gtk_shell = "kestrelon-shell://app/";
constexpr const char* wv2_shell = "https://kestrelon-shell.invalid/";

constexpr auto navigation = NavigationKind::navigation;
constexpr auto new_window = NavigationKind::new_window;
constexpr auto allow = NavigationVerdict::allow;
constexpr auto browser = NavigationVerdict::open_in_browser;
constexpr auto refuse = NavigationVerdict::refuse;

struct Case {
    bool locked;
    bool trusted;  // the engine still runs
    const char* shell;
    const char* target;
    bool gesture;
    NavigationKind kind;
    NavigationVerdict verdict;
};

const char* name(NavigationVerdict verdict) {
    return verdict == allow ? "allow" : verdict == browser ? "open in the browser" : "refuse";
}

TEST(NavigationDecision, Table) {
    const Case cases[] = {
        // The console's own origin stays in the window, whoever asked.
        {false, true, gtk_shell, "http://127.0.0.1:47811/", false, navigation, allow},
        {false, true, gtk_shell, "http://127.0.0.1:47811/components?x=1#top", true, navigation, allow},
        {false, true, gtk_shell, "HTTP://127.0.0.1:47811/logs", false, navigation, allow},  // scheme case
        // Other web addresses go to the browser when the user asked for them...
        {false, true, gtk_shell, "https://example.com/docs", true, navigation, browser},
        {false, true, gtk_shell, "http://localhost:47811/", true, navigation, browser},  // same server, other origin
        {false, true, gtk_shell, "http://127.0.0.1:47812/", true, navigation, browser},
        {false, true, wv2_shell, "https://127.0.0.1:47811/", true, navigation, browser},
        // ...and nowhere when a script, a redirect or a frame moved there.
        {false, true, gtk_shell, "https://example.com/docs", false, navigation, refuse},
        {false, true, wv2_shell, "http://localhost:47811/", false, navigation, refuse},
        // What is no web address goes nowhere at all.
        {false, true, gtk_shell, "file:///etc/passwd", true, navigation, refuse},
        {false, true, gtk_shell, "about:blank", false, navigation, refuse},
        {false, true, gtk_shell, "javascript:alert(1)", true, navigation, refuse},
        {false, true, gtk_shell, "data:text/html,hi", true, navigation, refuse},
        {false, true, gtk_shell, "mailto:someone@example.com", true, navigation, refuse},
        {false, true, gtk_shell, "not a url", true, navigation, refuse},
        {false, true, gtk_shell, "", true, navigation, refuse},
        // The shell's own pages are not the console's, not even the https one on Windows.
        {false, true, gtk_shell, "kestrelon-shell://app/index.html", true, navigation, refuse},
        {false, true, wv2_shell, "https://kestrelon-shell.invalid/index.html", true, navigation, refuse},
        // Once the engine has ended, its origin may be anyone's: refused, never handed on.
        {false, false, gtk_shell, "http://127.0.0.1:47811/", false, navigation, refuse},
        {false, false, gtk_shell, "http://127.0.0.1:47811/components#top", true, navigation, refuse},
        {false, false, gtk_shell, "http://127.0.0.1:47811/", true, new_window, refuse},
        {false, false, gtk_shell, "http://127.0.0.1:47812/", true, navigation, browser},
        {false, false, gtk_shell, "https://example.com/docs", true, navigation, browser},
        // A locked window loads the shell's own origin and nothing else, and hands nothing on.
        {true, false, gtk_shell, "kestrelon-shell://app/shell-page.html", false, navigation, allow},
        {true, false, wv2_shell, "https://kestrelon-shell.invalid/shell-page.html", false, navigation, allow},
        {true, false, wv2_shell, "https://kestrelon-shell.invalid/shell.css", true, navigation, allow},
        {true, false, gtk_shell, "kestrelon-shell://other/", false, navigation, refuse},
        {true, true, gtk_shell, "http://127.0.0.1:47811/", true, navigation, refuse},
        {true, false, wv2_shell, "https://example.com/", true, navigation, refuse},
        {true, false, gtk_shell, "https://example.com/", true, new_window, refuse},
        {true, false, gtk_shell, "kestrelon-shell://app/index.html", true, new_window, refuse},
        // A second window is never made; a web address the user asked for goes to the
        // browser instead. Without a gesture nothing opens, as a pop-up blocker would have it.
        {false, true, gtk_shell, "https://example.com/a", true, new_window, browser},
        {false, true, gtk_shell, "https://example.com/a", false, new_window, refuse},
        {false, true, wv2_shell, "http://127.0.0.1:47811/", false, new_window, refuse},
        {false, true, wv2_shell, "http://127.0.0.1:47811/same-origin", true, new_window, browser},
        {false, true, gtk_shell, "about:blank", true, new_window, refuse},
        {false, true, gtk_shell, "file:///tmp/x", true, new_window, refuse},
        {false, true, gtk_shell, "mailto:someone@example.com", true, new_window, refuse},
        {false, true, gtk_shell, "", true, new_window, refuse},
    };
    for (const Case& c : cases) {
        NavigationFacts facts{c.locked, c.shell, home, c.trusted, c.target, c.gesture, c.kind};
        NavigationVerdict verdict = decide_navigation(facts);
        EXPECT_EQ(verdict, c.verdict) << (c.kind == new_window ? "new window " : "navigation ") << c.target
                                      << (c.gesture ? " with" : " without") << " a gesture"
                                      << (c.locked ? ", locked" : "") << (c.trusted ? "" : ", engine gone") << ": "
                                      << name(verdict) << ", expected " << name(c.verdict);
    }
}

}  // namespace
}  // namespace kestrelon::window
