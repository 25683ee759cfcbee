#pragma once
// The fixed configuration of the shell: identity, the main window's settings, page
// security, the link and updater settings and the embedded content. Complete at build
// time; one immutable instance lives for the whole process.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_assets.h"
#include "platform/shell_origin.h"
#include "platform/window.h"
#include "platform/window_shell.h"

namespace kestrelon {

// The shell's own origin, where the embedded content is served (one value per platform).
// The window never opens on it; pages there get no bridge operations.
using platform::shell_origin;

// The main window, in logical pixels (before display scaling).
struct MainWindowSettings {
    std::string label = "main";
    std::string title;  // the product name
    int width = 1150;
    int height = 790;
    int min_width = 480;  // no maximum size
    int min_height = 500;
    bool resizable = true;  // minimise, maximise and close stay enabled
    bool decorations = false;  // the console page draws its own title bar
    bool transparent = false;
    platform::Rgba background{11, 16, 23, 255};       // #0b1017
    platform::Rgba page_background{11, 16, 23, 255};  // shown before the page paints
    platform::Theme theme = platform::Theme::dark;
    bool devtools = false;
};

// Handed to the updater facility as it is.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in this order
    std::string pubkey;                  // Base64 of a minisign public-key file
    bool require_signed_version = true;  // a signature must state its version
    std::string windows_install_mode = "passive";  // progress only, no questions
};

// The build's version (project(… VERSION) in CMakeLists.txt, or the test builds' own).
const char* build_version();

struct ShellConfig {
    std::string product_name = "Kestrelon Desktop";
    std::string version = build_version();
    std::string identifier = "com.kestrelon.desktop";  // the per-user data folder's name
    std::string package_name = "kestrelon";
    MainWindowSettings main_window;
    // For every page of the shell's own origin. Its pages carry no inline script or
    // style, so no hashes are added to it.
    std::string content_security_policy = "default-src 'none'; style-src 'self'; img-src 'self'";
    std::vector<std::string> capabilities{"desktop-shell"};  // the only permission set in force
    bool global_bridge = true;  // the bridge is a global object in every page
    std::vector<std::string> link_schemes{"kestrelon"};
    UpdaterSettings updater;
    std::span<const EmbeddedAsset> assets;
};

const ShellConfig& shell_config();

// The window is created hidden for a sign-in start: "--startup" as the first argument
// of the argument vector (element 0 is the executable).
bool main_window_starts_visible(std::span<const std::string> arguments);

// What the window shell's context is created from: the page policy, the bridge, the
// embedded content (serve_asset) and the permission check (is_command_allowed).
platform::ShellContextSpec shell_context_spec(const ShellConfig& config);

// The main window's creation options on `url` (the engine's origin).
platform::WindowOptions main_window_options(const ShellConfig& config, std::string url, bool visible);

}  // namespace kestrelon
