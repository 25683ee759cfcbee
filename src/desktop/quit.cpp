#include "desktop/quit.h"

#include <cassert>
#include <exception>
#include <string>

#include "core/window_helpers.h"
#include "engine/desktop.h"
#include "engine/engine_shutdown.h"

namespace kestrelon {

namespace {

const std::string quit_failed = "暂时无法退出 / Could not close Kestrelon\n";

}  // namespace

void handle_window_event(App& app, platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::close_requested) return;
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;  // before startup the window shell closes as usual

    event.veto_close = true;
    if (desktop->close_to_tray) {
        // Hidden from a posted task, outside the close handler; a failed hide is ignored.
        app.shell.post([&app, label = window.label()] {
            if (platform::Window* target = app.shell.window(label)) (void)target->hide();
        });
        return;
    }
    request_quit(app);
}

void request_quit(App& app) {
    assert(app.shell.on_ui_thread());
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;
    // One guard for quits and updates: whoever swaps it to true first runs. The update's
    // question may be what holds it: it comes to the front, so the user sees why.
    if (desktop->busy.exchange(true, std::memory_order_seq_cst)) {
        app.dialogs.raise_questions();
        return;
    }
    if (auto started = app.workers->start([&app] { quit_worker(app); }); !started) {
        // No worker will clear the guard, so clear it here or Quit stays dead.
        desktop->busy.store(false, std::memory_order_seq_cst);
        show_main_window(app);
        show_error_dialog(app, quit_failed + started.error().text);
    }
}

void handle_end_request(App& app) {
    assert(app.shell.on_ui_thread());
    if (app.end_requested.exchange(true) || app.desktop() == nullptr) {
        app.shell.exit(1);
        return;
    }
    app.shell.post_after(end_request_limit, [&app] { app.shell.exit(1); });
    request_quit(app);
}

void quit_worker(App& app) {
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;
    Result<> stopped;
    try {
        stopped = engine_shutdown(*desktop);
    } catch (const std::exception& error) {
        // An engine mutex held on the way out is poisoned now; later quits say so.
        stopped = fail(error.what());
    }
    if (stopped) {
        app.shell.exit(0);
        return;
    }
    desktop->busy.store(false, std::memory_order_seq_cst);
    show_main_window(app);
    show_error_dialog(app, quit_failed + stopped.error().text);
}

}  // namespace kestrelon
