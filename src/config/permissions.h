#pragma once
// Which page may call which bridge operation. Only the local console gets anything: the
// engine's page on 127.0.0.1, shown in the window "main", may draw its own title bar
// (the window has no system frame) and follow window events. Everything else is
// refused for every page, among it: "event.unlisten" and "event.emit", every other
// window or webview operation, and every operation of the dialog ("dialog.*"), opener
// ("opener.*"), updater ("updater.*"), sign-in start ("autostart.*") and link
// ("deep_link.*") facilities — the shell drives those itself, never a page. The
// shell's own origin (the splash page) gets nothing at all.

#include <span>
#include <string_view>

namespace kestrelon {

struct CommandGrant {
    std::string_view command;  // the bridge's identifier of the operation
    std::span<const std::string_view> window_labels;  // exact labels, no wildcards
    std::string_view url_pattern;  // see url_matches_pattern
};

// The nine grants of the "desktop-shell" permission set, fixed at build time.
std::span<const CommandGrant> desktop_shell_grants();

// A URL pattern such as "http://127.0.0.1:*/*": the scheme and the host must equal the
// page's; "*" or an absent part (port, path, query, fragment, user info) accepts any
// value, and so does a path of "/" alone; otherwise "*" in the path matches any run of
// characters.
bool url_matches_pattern(std::string_view url, std::string_view pattern);

// Asked before every bridge call: the calling window's label, the full address of the
// calling page, the command.
bool is_command_allowed(std::string_view window_label, std::string_view page_url, std::string_view command);

}  // namespace kestrelon
