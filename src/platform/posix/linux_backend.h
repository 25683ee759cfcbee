#pragma once
// The factories of the Linux backend's pieces that show nothing (the desktop module's),
// one file each. The GTK module's are in gtk/gtk_facilities.h.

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
// add its pieces (gtk/gtk_facilities.h) to `platform`.
Result<> load_gtk_module(Platform& platform);
// An entry of the GTK module once it is loaded; null before, or when it has none such.
void* gtk_module_symbol(const char* name);
// Fails with GTK's "cannot open display: " when nothing names a display and no server
// waits where GDK looks by default; otherwise leaves the verdict to GTK.
Result<> check_display_reachable();

}  // namespace kestrelon::platform
