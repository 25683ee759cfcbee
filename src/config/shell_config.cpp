#include "config/shell_config.h"

#include <utility>

#include "config/page_scripts.h"
#include "config/permissions.h"
#include "config/release_settings.h"

namespace kestrelon {
namespace {

ShellConfig build_shell_config() {
    ShellConfig config;
    config.main_window.title = config.product_name;
    config.updater.endpoints = {release_settings::update_endpoint_release, release_settings::update_endpoint_proxy};
    config.updater.pubkey = release_settings::updater_pubkey;
    config.assets = embedded_assets();
    return config;
}

}  // namespace

const char* build_version() { return release_settings::version; }

const ShellConfig& shell_config() {
    static const ShellConfig config = build_shell_config();
    return config;
}

bool main_window_starts_visible(std::span<const std::string> arguments) {
    return !(arguments.size() > 1 && arguments[1] == "--startup");
}

platform::ShellContextSpec shell_context_spec(const ShellConfig& config) {
    platform::ShellContextSpec description;
    description.identifier = config.identifier;
    description.content_security_policy = config.content_security_policy;
    description.global_bridge = config.global_bridge;
    for (std::string_view script : page_scripts()) description.page_scripts.emplace_back(script);
    description.resolve_asset = serve_asset;
    description.is_command_allowed = is_command_allowed;
    return description;
}

platform::WindowOptions main_window_options(const ShellConfig& config, std::string url, bool visible) {
    const MainWindowSettings& settings = config.main_window;
    platform::WindowOptions options;
    options.label = settings.label;
    options.url = std::move(url);
    options.title = settings.title;
    options.width = settings.width;
    options.height = settings.height;
    options.min_width = settings.min_width;
    options.min_height = settings.min_height;
    options.resizable = settings.resizable;
    options.decorations = settings.decorations;
    options.visible = visible;
    options.background = settings.background;
    options.page_background = settings.page_background;
    options.theme = settings.theme;
    options.devtools = settings.devtools;
    return options;
}

}  // namespace kestrelon
