#pragma once
// The factories of the GTK module's pieces, everything on screen, one file each.

#include <memory>

#include "platform/native.h"

namespace kestrelon::platform {

// add_gtk_facilities (gtk/facilities.cpp) puts them all in place.
void add_gtk_facilities(Platform& platform);
std::unique_ptr<WindowShell> make_gtk_window_shell();               // gtk/window_shell.cpp
// Boxes with an owner find it among `shell`'s windows; without a shell, none has one.
std::unique_ptr<Dialogs> make_gtk_dialogs(WindowShell* shell = nullptr);  // gtk/dialogs.cpp
std::unique_ptr<Tray> make_status_notifier_tray();                  // gtk/tray.cpp
std::unique_ptr<Opener> make_gio_opener();                          // gtk/opener.cpp

}  // namespace kestrelon::platform
