// Everything on screen on Linux, put in place at once: what the GTK module hands the
// desktop module once the engine is on its way.

#include "platform/gtk/gtk_facilities.h"

namespace kestrelon::platform {

void add_gtk_facilities(Platform& platform) {
    platform.shell = make_gtk_window_shell();
    platform.dialogs = make_gtk_dialogs(platform.shell.get());
    platform.tray = make_status_notifier_tray();
    platform.opener = make_gio_opener();
}

}  // namespace kestrelon::platform
