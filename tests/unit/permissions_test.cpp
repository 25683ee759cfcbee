#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/permissions.h"
#include "config/shell_config.h"

namespace kestrelon {
namespace {

constexpr const char* console = "http://127.0.0.1:54321/";

const std::vector<std::string> granted = {
    "event.listen",          "window.close",          "window.minimize",
    "window.toggle_maximize", "window.internal_toggle_maximize", "window.is_maximized",
    "window.start_dragging", "window.set_background_color",      "window.set_theme"};

struct Call {
    std::string label;
    std::string url;
    std::string command;
    bool allowed;
};

std::vector<Call> calls() {
    std::vector<Call> table = {
        // The console page, whatever its path, query, fragment and port.
        {"main", "http://127.0.0.1:54321/components/list?view=grid&q=a#top", "window.minimize", true},
        {"main", "http://127.0.0.1:54321/#components", "window.toggle_maximize", true},
        {"main", "http://127.0.0.1:1/x/y/z", "window.start_dragging", true},
        {"main", "http://127.0.0.1:65535", "window.close", true},
        {"main", "http://127.0.0.1/", "window.is_maximized", true},  // no port (80)
        {"main", "HTTP://127.0.0.1:54321/", "window.set_theme", true},  // the parser's form counts
        {"main", "http://user:secret@127.0.0.1:54321/", "window.minimize", true},  // user info is not in the pattern
        // The host must be the literal address, over plain http.
        {"main", "http://localhost:54321/", "window.minimize", false},
        {"main", "https://127.0.0.1:54321/", "window.minimize", false},
        {"main", "http://127.0.0.2:54321/", "window.minimize", false},
        {"main", "http://[::1]:54321/", "window.minimize", false},
        {"main", "http://127.0.0.1.example.com:54321/", "window.minimize", false},
        {"main", "http://example.com/?next=http://127.0.0.1:54321/", "window.minimize", false},
        {"main", "ws://127.0.0.1:54321/", "window.minimize", false},
        {"main", "not an address", "window.minimize", false},
        {"main", "", "window.minimize", false},
        // Only the window labelled main, compared exactly.
        {"settings", console, "window.minimize", false},
        {"Main", console, "window.minimize", false},
        {"", console, "event.listen", false},
        // The shell's own origin gets nothing.
        {"main", std::string(shell_origin), "event.listen", false},
        {"main", std::string(shell_origin) + "index.html", "window.close", false},
        // Neighbours outside the table.
        {"main", console, "event.unlisten", false},
        {"main", console, "event.emit", false},
        {"main", console, "window.set_title", false},
        {"main", console, "window.hide", false},
        {"main", console, "webview.print", false},
        {"main", console, "dialog.message", false},
        {"main", console, "opener.open_url", false},
        {"main", console, "updater.check", false},
        {"main", console, "autostart.enable", false},
        {"main", console, "deep_link.get_current", false},
        {"main", console, "window.minimize ", false},
        {"main", console, "", false},
    };
    for (const std::string& command : granted) {
        table.push_back({"main", console, command, true});
        table.push_back({"main", std::string(shell_origin), command, false});
        table.push_back({"other", console, command, false});
        table.push_back({"main", "http://localhost:54321/", command, false});
    }
    return table;
}

TEST(Permissions, OnlyTheConsolePageInTheMainWindowGetsTheNineOperations) {
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.label + " | " + call.url + " | " + call.command);
        EXPECT_EQ(is_command_allowed(call.label, call.url, call.command), call.allowed);
    }
}

TEST(Permissions, TableIsTheNineGrantsOfTheDesktopShellSet) {
    auto grants = desktop_shell_grants();
    ASSERT_EQ(grants.size(), granted.size());
    for (std::size_t i = 0; i < grants.size(); ++i) {
        EXPECT_EQ(grants[i].command, granted[i]);
        ASSERT_EQ(grants[i].window_labels.size(), 1u);
        EXPECT_EQ(grants[i].window_labels[0], "main");
        EXPECT_EQ(grants[i].url_pattern, "http://127.0.0.1:*/*");
    }
    EXPECT_EQ(shell_config().capabilities, std::vector<std::string>{"desktop-shell"});
}

TEST(Permissions, UrlPatternParts) {
    struct Case {
        const char* url;
        const char* pattern;
        bool matches;
    };
    for (Case c : {
             // A path of "/" alone or none accepts any path.
             Case{"http://127.0.0.1:5/a/b", "http://127.0.0.1:*/", true},
             Case{"http://127.0.0.1:5/a/b", "http://127.0.0.1:*", true},
             Case{"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/*", true},
             Case{"http://127.0.0.1:8081/a", "http://127.0.0.1:8080/*", false},
             Case{"http://127.0.0.1/", "http://127.0.0.1:80/*", true},  // the default port
             Case{"ws://[::1]/", "ws://[::1]:80/*", true},               // every scheme's own default
             Case{"wss://[::1]/", "wss://[::1]:80/*", false},
             Case{"http://127.0.0.1:5/app/x", "http://127.0.0.1:*/app/*", true},
             Case{"http://127.0.0.1:5/other", "http://127.0.0.1:*/app/*", false},
             Case{"http://127.0.0.1:5/?a=1", "http://127.0.0.1:*/*?a=*", true},
             Case{"http://127.0.0.1:5/?b=1", "http://127.0.0.1:*/*?a=*", false},
             Case{"http://127.0.0.1:5/", "not a pattern", false},
         }) {
        SCOPED_TRACE(std::string(c.url) + " ~ " + c.pattern);
        EXPECT_EQ(url_matches_pattern(c.url, c.pattern), c.matches);
    }
}

}  // namespace
}  // namespace kestrelon
