#include "links/install_link.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

#include "core/window_helpers.h"
#include "engine/desktop.h"
#include "engine/engine_channel.h"
#include "links/launch_arguments.h"

namespace kestrelon {

namespace {

constexpr std::string_view install_prefix = "kestrelon://install/";
constexpr std::size_t max_id_bytes = 64;
constexpr std::chrono::seconds deep_link_limit{20};
// Longer than a shutdown takes (its reply, then the engine's exit).
constexpr std::chrono::seconds shutdown_outcome_wait{40};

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

namespace {

const std::string link_failed = "无法打开安装请求 / Could not open the installation request\n";

// Marks `link` as waiting; false when the same link already waits.
bool claim(Desktop& desktop, const std::string& link) {
    std::lock_guard lock(desktop.links_mutex);
    return desktop.waiting_links.insert(link).second;
}

void release(Desktop& desktop, const std::string& link) {
    std::lock_guard lock(desktop.links_mutex);
    desktop.waiting_links.erase(link);
}

// The request's outcome; none when the link gave way to a shutdown that stopped the engine.
std::optional<Result<>> send_link(Desktop& desktop, const std::string& link) {
    for (;;) {
        {
            auto channel = desktop.engine.lock();
            if (!channel) return fail(channel.error());
            if (!desktop.lifecycle->shutting_down()) {
                // After a stop the shell is on its way out: nothing is left to ask.
                if (desktop.lifecycle->stopped_on_request()) return std::nullopt;
                return engine_request(**channel, "deep-link", link, deep_link_limit);
            }
        }
        // A quit or an update's engine stop waits for this mutex too: a link that has not
        // been sent yet lets it go first. Once the engine has ended the shell is leaving and
        // the link says nothing; if the shutdown failed, the shell stays and the link goes on.
        if (desktop.lifecycle->gives_way_to_shutdown(shutdown_outcome_wait)) return std::nullopt;
    }
}

void report(App& app, const Result<>& result, const Url& origin) {
    show_main_window(app);
    if (!result) {
        show_error_dialog(app, link_failed + result.error().text);
        return;
    }
    app.shell.post([&app, address = components_address(origin)] {
        if (platform::Window* window = app.shell.window("main")) (void)window->navigate(address);
    });
}

}  // namespace

void start_install_link(App& app, std::string link) {
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;  // the startup failed: no engine, no window
    // The worker for the same link will raise the window and show the outcome.
    if (!claim(*desktop, link)) return;
    if (auto started = app.workers->start([&app, link] { forward_install_link(app, link); }); !started) {
        release(*desktop, link);
        // Without a thread the link would vanish without a word.
        show_main_window(app);
        show_error_dialog(app, link_failed + started.error().text);
    }
}

void forward_install_link(App& app, std::string link) {
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;  // the startup failed: no engine, no window
    try {
        std::optional<Result<>> sent = send_link(*desktop, link);
        release(*desktop, link);
        if (sent) report(app, *sent, desktop->origin);
    } catch (const std::exception& error) {
        // Whatever failed has poisoned the engine mutex on its way out, if it held it.
        release(*desktop, link);
        report(app, fail(error.what()), desktop->origin);
    }
}

}  // namespace kestrelon
