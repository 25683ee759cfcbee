#include "config/shell_page.h"

namespace kestrelon {
namespace {

void append_escaped(std::string& html, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            default: html += c;
        }
    }
}

}  // namespace

std::string shell_message_page(std::string_view message) {
    std::string html =
        "<!doctype html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"dark\">\n<title>Kestrelon</title>\n"
        "<link rel=\"stylesheet\" href=\"shell.css\">\n</head>\n<body>\n<main class=\"shell-card\">\n"
        "<div class=\"brand-icon\" aria-hidden=\"true\"></div>\n<span class=\"eyebrow\">TALVENOR SUITE</span>\n"
        "<h1>Kestrelon</h1>\n";
    bool first = true;
    std::string_view rest = message;
    for (;;) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        html += first ? "<p>" : "<p class=\"en\" lang=\"en\">";
        append_escaped(html, line);
        html += "</p>\n";
        first = false;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    html += "</main>\n</body>\n</html>\n";
    return html;
}

}  // namespace kestrelon
