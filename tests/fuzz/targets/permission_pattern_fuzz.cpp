// The permission table's matching: a URL pattern assembled from fuzzed parts against a
// fuzzed page address, and the whole permission check on a fuzzed label, address and
// command.
//
// Checked against a plain reading of the rules, kept here. The pattern is built from
// its parts, so the reference knows them without splitting anything: the scheme and
// the host must equal the page's (or be "*"); a port, path, query or fragment that is
// absent, empty or "*" accepts anything, and so does a path of "/" alone; otherwise a
// port must equal the page's port (its scheme's default when none is written) and a
// path, query or fragment is a glob whose "*" matches any run of characters, matched
// here by plain dynamic programming. The check allows exactly the nine operations of
// the local console, in the window "main", for pages over http on 127.0.0.1 (whatever
// their port, path, query and fragment), and nothing on the shell's own origin.
//
// Input: fields separated by 0xff bytes: switches, scheme, host, port, path, query,
// fragment, page address, window label, command. Switch bits 0 to 3 give the port,
// path, query and fragment (absent otherwise), bits 4 and 5 make the scheme and the
// host "*".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/permissions.h"
#include "config/shell_config.h"
#include "fuzz_check.h"
#include "support/url.h"

using namespace kestrelon;

namespace {

std::string without(std::string_view text, std::string_view characters) {
    std::string kept;
    for (char c : text)
        if (characters.find(c) == std::string_view::npos) kept += c;
    return kept;
}

bool glob(std::string_view text, std::string_view pattern) {
    // matches[j]: pattern[0, j) matches text[0, i) for the row i being built.
    std::vector<bool> matches(pattern.size() + 1, false);
    matches[0] = true;
    for (std::size_t j = 1; j <= pattern.size(); ++j) matches[j] = matches[j - 1] && pattern[j - 1] == '*';
    for (std::size_t i = 1; i <= text.size(); ++i) {
        std::vector<bool> row(pattern.size() + 1, false);
        for (std::size_t j = 1; j <= pattern.size(); ++j) {
            if (pattern[j - 1] == '*') row[j] = row[j - 1] || matches[j];
            else row[j] = matches[j - 1] && pattern[j - 1] == text[i - 1];
        }
        matches = std::move(row);
    }
    return matches[pattern.size()];
}

struct Pattern {
    std::string scheme, host;
    std::optional<std::string> port, path, query, fragment;

    std::string text() const {
        std::string out = scheme + "://" + host;
        if (port) out += ":" + *port;
        if (path) out += *path;
        if (query) out += "?" + *query;
        if (fragment) out += "#" + *fragment;
        return out;
    }
};

bool accepts_any(const std::optional<std::string>& part) { return !part || part->empty() || *part == "*"; }

std::optional<std::uint16_t> default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool reference_match(const Url& page, const Pattern& pattern) {
    if (pattern.scheme != "*" && page.scheme() != pattern.scheme) return false;
    if (pattern.host != "*" && page.host() != pattern.host) return false;
    if (!accepts_any(pattern.port)) {
        auto port = page.port() ? page.port() : default_port(page.scheme());
        if (!port || std::to_string(*port) != *pattern.port) return false;
    }
    if (!accepts_any(pattern.path) && *pattern.path != "/" && !glob(page.path(), *pattern.path)) return false;
    if (!accepts_any(pattern.query) && !glob(page.query().value_or(""), *pattern.query)) return false;
    if (!accepts_any(pattern.fragment) && !glob(page.fragment().value_or(""), *pattern.fragment)) return false;
    return true;
}

constexpr std::array<std::string_view, 9> console_operations{
    "event.listen",         "window.close",          "window.minimize",
    "window.toggle_maximize", "window.internal_toggle_maximize", "window.is_maximized",
    "window.start_dragging", "window.set_background_color", "window.set_theme"};

bool reference_allowed(std::string_view label, std::string_view address, std::string_view command) {
    auto page = Url::parse(address);
    if (!page) return false;
    auto shell = Url::parse(shell_origin);
    if (shell && page->scheme() == shell->scheme() && page->host() == shell->host() && page->port() == shell->port())
        return false;
    bool known = false;
    for (auto operation : console_operations) known |= operation == command;
    return known && label == "main" && page->scheme() == "http" && page->host() == "127.0.0.1";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::array<std::string_view, 10> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto end = input.find('\xff');
        fields[i] = input.substr(0, end);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    const unsigned switches = fields[0].empty() ? 0 : static_cast<unsigned char>(fields[0][0]);

    // Each part without the characters that would end it in the pattern's text.
    Pattern pattern;
    pattern.scheme = switches & 16 ? "*" : without(fields[1], ":/?#");
    pattern.host = without(fields[2], "/?#");
    if (pattern.host.find(':') != std::string::npos) pattern.host = "[" + without(pattern.host, "[]") + "]";
    if (switches & 32) pattern.host = "*";
    if (switches & 1) pattern.port = without(fields[3], ":/?#[]");
    if (switches & 2) pattern.path = "/" + without(fields[4], "?#");
    if (switches & 4) pattern.query = without(fields[5], "#");
    if (switches & 8) pattern.fragment = std::string(fields[6]);

    const std::string text = pattern.text();
    auto page = Url::parse(fields[7]);
    bool expected = page && reference_match(*page, pattern);
    FUZZ_CHECK(url_matches_pattern(fields[7], text) == expected,
               fuzz::show(fields[7]) + " against " + fuzz::show(text) + (expected ? ": should match" : ": should not"));

    FUZZ_CHECK(is_command_allowed(fields[8], fields[7], fields[9]) == reference_allowed(fields[8], fields[7], fields[9]),
               fuzz::show(fields[8]) + " " + fuzz::show(fields[7]) + " " + fuzz::show(fields[9]));
    return 0;
}
