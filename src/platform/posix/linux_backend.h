#pragma once
// The factories of the Linux backend's pieces, one file each.

#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"

namespace kestrelon::platform {

std::unique_ptr<ProcessLauncher> make_posix_process_launcher();     // posix/process.cpp
std::unique_ptr<LockFiles> make_posix_lock_files();                 // posix/lock_file.cpp
std::unique_ptr<KnownFolders> make_xdg_known_folders();             // posix/known_folders.cpp
std::unique_ptr<SingleInstance> make_posix_single_instance();       // posix/single_instance.cpp
std::unique_ptr<HttpClient> make_curl_http_client();                // posix/http_curl.cpp
// The same client with `library` opened in place of libcurl on its first request.
std::unique_ptr<HttpClient> make_curl_http_client(std::string library);
std::unique_ptr<InstallerLauncher> make_posix_installer_launcher();  // posix/installer_launcher.cpp
std::unique_ptr<Autostart> make_xdg_autostart(std::vector<std::string> arguments);  // posix/autostart.cpp
// posix/gtk_module.cpp: opens kestrelon-gtk.so beside the desktop module and has it
// add the pieces below to `platform`.
Result<> load_gtk_module(Platform& platform);
// An entry of the GTK module once it is loaded; null before, or when it has none such.
void* gtk_module_symbol(const char* name);
// Fails with GTK's "cannot open display: " when nothing names a display and no server
// waits where GDK looks by default; otherwise leaves the verdict to GTK.
Result<> check_display_reachable();

// The GTK module's pieces. add_gtk_facilities (gtk/facilities.cpp) puts them all in place.
void add_gtk_facilities(Platform& platform);
std::unique_ptr<WindowShell> make_gtk_window_shell();               // gtk/window_shell.cpp
// Boxes with an owner find it among `shell`'s windows; without a shell, none has one.
std::unique_ptr<Dialogs> make_gtk_dialogs(WindowShell* shell = nullptr);  // gtk/dialogs.cpp
std::unique_ptr<Tray> make_status_notifier_tray();                  // gtk/tray.cpp
std::unique_ptr<Opener> make_gio_opener();                          // gtk/opener.cpp

}  // namespace kestrelon::platform
