// The splash page's two files as they sit in the source tree.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace kestrelon {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(KESTRELON_SOURCE_DIR) + "/shell/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Positions of `needles` in `text`, in order; fails on the first one missing or out of order.
void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
    std::size_t from = 0;
    for (const std::string& needle : needles) {
        auto at = text.find(needle, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << needle;
        from = at + needle.size();
    }
}

const std::string ellipsis = "\xE2\x80\xA6";  // U+2026 in UTF-8

TEST(SplashPage, HtmlHasItsExactSizeAndStructure) {
    std::string html = source_file("index.html");
    EXPECT_EQ(html.size(), 612u);
    EXPECT_TRUE(html.starts_with("<!doctype html>"));
    expect_in_order(html, {
        R"(<html lang="zh-CN">)", "<head>", R"(<meta charset="utf-8">)",
        R"(<meta name="viewport" content="width=device-width, initial-scale=1">)",
        R"(<meta name="color-scheme" content="dark">)", "<title>Kestrelon</title>",
        R"(<link rel="stylesheet" href="shell.css">)", "</head>", "<body>",
        R"(<main class="shell-card">)",
        R"(<div class="brand-icon" aria-hidden="true"></div>)",
        R"(<span class="eyebrow">TALVENOR SUITE</span>)",
        "<h1>Kestrelon</h1>",
        R"(<div class="loader" aria-hidden="true"><span></span></div>)",
        "<p>\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x90\xAF\xE5\x8A\xA8\xE6\x9C\xAC\xE6\x9C\xBA\xE6\x8E\xA7\xE5\x88\xB6\xE5\x8F\xB0" + ellipsis + "</p>",
        R"(<p class="en" lang="en">Starting the local console)" + ellipsis + "</p>",
        "</main>", "</body>", "</html>"});
    EXPECT_EQ(html.find("..."), std::string::npos);
    // Renders under "default-src 'none'; style-src 'self'": nothing inline, no script.
    for (const char* forbidden : {"<script", "style=", "<style", "<img", "@import"}) {
        EXPECT_EQ(html.find(forbidden), std::string::npos) << forbidden;
    }
}

TEST(SplashPage, CssHasItsExactSizeAndRuleOrder) {
    std::string css = source_file("shell.css");
    EXPECT_EQ(css.size(), 1946u);
    // Every selector at the start of a line, in file order.
    std::vector<std::string> selectors;
    std::regex rule(R"(^([^\s{}][^{}\n]*?)\s*\{)", std::regex::multiline);
    for (auto it = std::sregex_iterator(css.begin(), css.end(), rule); it != std::sregex_iterator(); ++it) {
        selectors.push_back((*it)[1]);
    }
    EXPECT_EQ(selectors, (std::vector<std::string>{":root", "*", "body", ".shell-card", ".brand-icon",
                                                   ".brand-icon::after", ".eyebrow", "h1", ".loader",
                                                   ".loader span", "@keyframes pulse", "p", "p.en"}));
    // No web font and no other sub-resource: the policy allows only this same-origin sheet.
    for (const char* forbidden : {"@font-face", "url(", "@import"}) {
        EXPECT_EQ(css.find(forbidden), std::string::npos) << forbidden;
    }
    expect_in_order(css, {"Inter, -apple-system, BlinkMacSystemFont, \"Segoe UI\", \"Microsoft YaHei\", sans-serif",
                          "#070b12", "min(420px, 100%)", "linear-gradient(135deg, #00d2b4 0%, #0ea5e9 100%)",
                          "inset: 11px", "animation: pulse 1.3s ease-in-out infinite alternate",
                          "translateX(-15%)", "translateX(95%)", "#7d90a5"});
}

}  // namespace
}  // namespace kestrelon
