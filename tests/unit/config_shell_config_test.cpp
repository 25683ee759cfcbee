#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/shell_config.h"

namespace kestrelon {
namespace {

std::optional<std::string> base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    unsigned bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        auto value = alphabet.find(c);
        if (value == std::string::npos || padding > 0) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    if (padding > 2) return std::nullopt;
    return out;
}

bool is_upper_hex(const std::string& text) {
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return false;
    }
    return true;
}

TEST(ShellConfig, UpdaterKeyIsAMinisignPublicKeyFile) {
    const std::string& pubkey = shell_config().updater.pubkey;
    ASSERT_EQ(pubkey.size(), 152u);
    auto file = base64_decode(pubkey);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 114u);
    // Two lines of 56 characters, each ended by a line feed.
    ASSERT_EQ((*file)[56], '\n');
    ASSERT_EQ(file->back(), '\n');
    std::string comment = file->substr(0, 56);
    std::string key_line = file->substr(57, 56);
    const std::string lead = "untrusted comment: minisign public key: ";
    ASSERT_TRUE(comment.starts_with(lead)) << comment;
    std::string key_id_hex = comment.substr(lead.size());
    ASSERT_EQ(key_id_hex.size(), 16u);
    EXPECT_TRUE(is_upper_hex(key_id_hex)) << key_id_hex;

    // The key record: "Ed", the key id (little-endian), the 32-byte Ed25519 key.
    auto record = base64_decode(key_line);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 42u);
    EXPECT_EQ(record->substr(0, 2), "Ed");
    std::string id_from_record;
    for (int i = 9; i >= 2; --i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>((*record)[i]));
        id_from_record += hex;
    }
    EXPECT_EQ(id_from_record, key_id_hex);
}

TEST(ShellConfig, UpdaterTriesTheReleaseHostThenTheProxy) {
    const UpdaterSettings& updater = shell_config().updater;
    ASSERT_EQ(updater.endpoints.size(), 2u);
    const std::string& release = updater.endpoints[0];
    const std::string& proxy = updater.endpoints[1];
    EXPECT_TRUE(release.ends_with("/releases/latest/download/latest.json")) << release;
    EXPECT_TRUE(proxy.ends_with("/releases/latest/download/latest-cn.json")) << proxy;
    // The proxy's address carries the release host's full address of latest-cn.json.
    std::string release_base = release.substr(0, release.size() - std::string("latest.json").size());
    EXPECT_NE(proxy.find(release_base + "latest-cn.json"), std::string::npos) << proxy;
    EXPECT_FALSE(proxy.starts_with(release_base));
    EXPECT_TRUE(updater.require_signed_version);
    EXPECT_EQ(updater.windows_install_mode, "passive");
}

TEST(ShellConfig, MainWindowIsFramelessDarkAndHiddenOnlyForASignInStart) {
    const ShellConfig& config = shell_config();
    struct Case {
        std::vector<std::string> arguments;
        bool visible;
    };
    for (const Case& c : {Case{{"kestrelon"}, true}, Case{{}, true}, Case{{"kestrelon", "--startup"}, false},
                          Case{{"kestrelon", "--quit", "--startup"}, true}, Case{{"kestrelon", "--Startup"}, true},
                          Case{{"kestrelon", "kestrelon://install/abc"}, true}}) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "(no arguments)");
        EXPECT_EQ(main_window_starts_visible(c.arguments), c.visible);
    }

    auto options = main_window_options(config, "http://127.0.0.1:54321/", false);
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.url, "http://127.0.0.1:54321/");
    EXPECT_EQ(options.title, "Kestrelon Desktop");
    EXPECT_EQ(options.width, 1150);
    EXPECT_EQ(options.height, 790);
    EXPECT_EQ(options.min_width, 480);
    EXPECT_EQ(options.min_height, 500);
    EXPECT_TRUE(options.resizable);
    EXPECT_FALSE(options.decorations);
    EXPECT_FALSE(options.visible);
    EXPECT_FALSE(options.devtools);
    EXPECT_EQ(options.theme, platform::Theme::dark);
    for (platform::Rgba colour : {options.background, options.page_background}) {
        EXPECT_EQ(colour.r, 11);
        EXPECT_EQ(colour.g, 16);
        EXPECT_EQ(colour.b, 23);
        EXPECT_EQ(colour.a, 255);
    }
    EXPECT_TRUE(main_window_options(config, "http://127.0.0.1:1/", true).visible);
}

TEST(ShellConfig, ContextSpecServesTheContentAndAsksThePermissionTable) {
    auto description = shell_context_spec(shell_config());
    EXPECT_EQ(description.identifier, "com.kestrelon.desktop");
    EXPECT_EQ(description.content_security_policy, "default-src 'none'; style-src 'self'; img-src 'self'");
    EXPECT_TRUE(description.global_bridge);
    ASSERT_TRUE(description.resolve_asset && description.is_command_allowed);
    auto page = description.resolve_asset("/nope");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(description.is_command_allowed("main", "http://127.0.0.1:54321/", "window.minimize"));
    EXPECT_FALSE(description.is_command_allowed("main", std::string(shell_origin) + "index.html", "window.minimize"));
}

}  // namespace
}  // namespace kestrelon
