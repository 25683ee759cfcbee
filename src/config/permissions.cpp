#include "config/permissions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "config/shell_config.h"
#include "support/url.h"

namespace kestrelon {
namespace {

constexpr std::array<std::string_view, 1> main_window_only{"main"};
constexpr std::string_view local_console = "http://127.0.0.1:*/*";

constexpr std::array<CommandGrant, 9> grants{{
    {"event.listen", main_window_only, local_console},
    {"window.close", main_window_only, local_console},
    {"window.minimize", main_window_only, local_console},
    {"window.toggle_maximize", main_window_only, local_console},
    {"window.internal_toggle_maximize", main_window_only, local_console},
    {"window.is_maximized", main_window_only, local_console},
    {"window.start_dragging", main_window_only, local_console},
    {"window.set_background_color", main_window_only, local_console},
    {"window.set_theme", main_window_only, local_console},
}};

// The parts of a pattern; an absent part accepts anything.
struct PatternParts {
    std::string_view scheme;
    std::string_view host;
    std::optional<std::string_view> port;
    std::optional<std::string_view> path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

std::optional<PatternParts> split_pattern(std::string_view pattern) {
    PatternParts parts;
    auto scheme_end = pattern.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    parts.scheme = pattern.substr(0, scheme_end);
    std::string_view rest = pattern.substr(scheme_end + 3);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.path = rest.substr(slash);
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.back() != ']') {
        parts.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    parts.host = authority;
    return parts;
}

// '*' matches any run of characters, everything else itself.
bool glob_matches(std::string_view text, std::string_view glob) {
    std::size_t t = 0, g = 0;
    std::optional<std::size_t> star_glob, star_text;
    while (t < text.size()) {
        if (g < glob.size() && glob[g] == '*') {
            star_glob = g++;
            star_text = t;
        } else if (g < glob.size() && glob[g] == text[t]) {
            ++g;
            ++t;
        } else if (star_glob) {
            g = *star_glob + 1;
            t = ++*star_text;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    return g == glob.size();
}

bool part_matches(std::string_view value, std::optional<std::string_view> pattern) {
    if (!pattern || pattern->empty() || *pattern == "*") return true;
    return glob_matches(value, *pattern);
}

// A parsed URL drops a port that is its scheme's default; these are the defaults.
std::optional<std::uint16_t> effective_port(const Url& url) {
    if (url.port()) return url.port();
    if (url.scheme() == "http" || url.scheme() == "ws") return 80;
    if (url.scheme() == "https" || url.scheme() == "wss") return 443;
    if (url.scheme() == "ftp") return 21;
    return std::nullopt;
}

bool on_shell_origin(const Url& page) {
    static const auto shell = Url::parse(shell_origin);
    return shell && page.scheme() == shell->scheme() && page.host() == shell->host() && page.port() == shell->port();
}

}  // namespace

std::span<const CommandGrant> desktop_shell_grants() { return grants; }

bool url_matches_pattern(std::string_view url, std::string_view pattern) {
    auto parts = split_pattern(pattern);
    auto page = Url::parse(url);
    if (!parts || !page) return false;
    if (parts->scheme != "*" && page->scheme() != parts->scheme) return false;
    if (parts->host != "*" && page->host() != parts->host) return false;
    if (parts->port && !parts->port->empty() && *parts->port != "*") {
        auto port = effective_port(*page);
        if (!port || std::to_string(*port) != *parts->port) return false;
    }
    auto path_pattern = parts->path;
    if (path_pattern == "/") path_pattern.reset();
    return part_matches(page->path(), path_pattern) && part_matches(page->query().value_or(""), parts->query) &&
           part_matches(page->fragment().value_or(""), parts->fragment);
}

bool is_command_allowed(std::string_view window_label, std::string_view page_url, std::string_view command) {
    auto page = Url::parse(page_url);
    if (!page || on_shell_origin(*page)) return false;
    auto grant = std::ranges::find(grants, command, &CommandGrant::command);
    if (grant == grants.end()) return false;
    if (std::ranges::find(grant->window_labels, window_label) == grant->window_labels.end()) return false;
    return url_matches_pattern(page_url, grant->url_pattern);
}

}  // namespace kestrelon
