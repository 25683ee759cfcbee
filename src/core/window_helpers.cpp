#include "core/window_helpers.h"

#include <utility>

#include "platform/dialogs.h"

namespace kestrelon {

void show_main_window(App& app) {
    // Windows are looked up and driven on the UI thread only; the caller never waits.
    platform::Application& shell = app.shell;
    shell.post([&shell] {
        platform::Window* window = shell.window("main");
        if (window == nullptr) return;
        // Each request is independent: a refused one must not keep the others from running.
        (void)window->show();
        (void)window->unminimize();
        (void)window->focus();
    });
}

void show_error_dialog(App& app, std::string message) {
    platform::MessageBox box;
    box.title = "Kestrelon";
    box.text = std::move(message);
    box.kind = platform::MessageBox::Kind::error;
    box.buttons = platform::MessageBox::Buttons::ok;
    app.dialogs.show(box);
}

}  // namespace kestrelon
