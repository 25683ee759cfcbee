#include "desktop/preferences.h"

#include <cassert>

#include "core/window_helpers.h"

namespace kestrelon {

// The facility's registration is the setting, so the toggle follows its answer rather
// than the tray's mark, which may be stale after a change made outside the shell.
void toggle_start_at_sign_in(App& app) {
    assert(app.shell.on_ui_thread());
    Result<bool> enabled = app.autostart.is_enabled();
    if (!enabled) {
        show_error_dialog(app, enabled.error().text);
        return;
    }
    Result<> changed = *enabled ? app.autostart.disable() : app.autostart.enable();
    if (!changed) show_error_dialog(app, changed.error().text);
}

}  // namespace kestrelon
