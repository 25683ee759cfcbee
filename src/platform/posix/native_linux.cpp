// The Linux backend: POSIX processes, locks and folders; GTK for everything on screen.
// Each piece lives in its own file; this one only puts them together.

#include <cstdio>

#include "platform/native.h"
#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {

Platform make_native_platform() {
    Platform platform;
    platform.processes = make_posix_process_launcher();
    platform.locks = make_posix_lock_files();
    platform.folders = make_xdg_known_folders();
    platform.shell = make_gtk_window_shell();
    platform.dialogs = make_gtk_dialogs();
    platform.tray = make_status_notifier_tray();
    platform.opener = make_gio_opener();
    platform.single_instance = make_posix_single_instance();
    platform.http = make_curl_http_client();
    platform.installer = make_posix_installer_launcher();
    platform.make_autostart = make_xdg_autostart;
    return platform;
}

std::vector<std::string> native_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void write_stderr_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace kestrelon::platform
