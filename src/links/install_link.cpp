#include "links/install_link.h"

#include <chrono>
#include <string_view>

#include "desktop/window_helpers.h"
#include "engine/desktop.h"
#include "engine/engine_channel.h"
#include "links/launch_arguments.h"

namespace kestrelon {

namespace {

constexpr std::string_view install_prefix = "kestrelon://install/";
constexpr std::size_t max_id_bytes = 64;
constexpr std::chrono::seconds deep_link_limit{20};

bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_id_char(char c) { return is_id_start(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

// Byte rules only: the link is neither decoded nor normalised, so what passes here is
// exactly what the engine receives.
bool is_install_link(std::string_view argument) {
    if (!argument.starts_with(install_prefix)) return false;
    std::string_view id = argument.substr(install_prefix.size());
    if (id.empty() || id.size() > max_id_bytes || !is_id_start(id.front())) return false;
    for (char c : id) {
        if (!is_id_char(c)) return false;
    }
    return true;
}

bool is_install_link_launch(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 && is_install_link(arguments[1]);
}

std::string components_address(const Url& origin) {
    Url view = origin;
    view.set_fragment("components");
    return view.href();
}

void forward_install_link(App& app, std::string link) {
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;  // the startup failed: no engine, no window

    Result<> result = [&]() -> Result<> {
        auto channel = desktop->engine.lock();
        if (!channel) return fail(channel.error());
        return engine_request(**channel, "deep-link", link, deep_link_limit);
    }();

    show_main_window(app);
    if (!result) {
        show_error_dialog(app, "无法打开安装请求 / Could not open the installation request\n" + result.error().text);
        return;
    }
    app.shell.post([&app, address = components_address(desktop->origin)] {
        if (platform::Window* window = app.shell.window("main")) (void)window->navigate(address);
    });
}

}  // namespace kestrelon
