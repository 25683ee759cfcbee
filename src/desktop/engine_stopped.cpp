#include "desktop/engine_stopped.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "config/shell_page.h"
#include "engine/desktop.h"
#include "engine/engine_watch.h"

namespace kestrelon {
namespace {

constexpr const char* engine_stopped_text = "本机控制台已停止 / The local console has stopped";

}  // namespace

std::string engine_exit_status_text(std::optional<int> exit_code) {
    if (!exit_code) return "exit status unknown";
    // Windows reports a crash as a status code such as 0xC0000005, negative as an int.
    if (*exit_code < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(*exit_code));
        return std::string("exit status ") + hex;
    }
    return "exit status " + std::to_string(*exit_code);
}

void show_engine_stopped(App& app, std::optional<int> exit_code) {
    std::string page = shell_message_page(std::string(engine_stopped_text) + "\n" + engine_exit_status_text(exit_code));
    app.shell.post([&app, page = std::move(page)]() mutable {
        // A hidden window stays hidden: it shows the page once the user opens it.
        if (platform::Window* window = app.shell.window("main")) (void)window->lock_to_shell_page(std::move(page));
    });
}

void watch_for_engine_end(App& app, std::shared_ptr<platform::ChildProcess> child) {
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;
    desktop->lifecycle->on_unasked_end([&app](std::optional<int> exit_code) { show_engine_stopped(app, exit_code); });
    // Without this worker the end of the engine's output still tells.
    (void)app.workers->start([child = std::move(child), lifecycle = desktop->lifecycle] {
        watch_engine_process(*child, *lifecycle);
    });
}

}  // namespace kestrelon
