// The Linux backend: POSIX processes, locks and folders here; GTK for everything on
// screen, in the module that `load_screen` opens once the engine is on its way.
// Each piece lives in its own file; this one only puts them together.

#include "platform/native.h"
#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {

Platform make_native_platform() {
    Platform platform;
    platform.processes = make_posix_process_launcher();
    platform.locks = make_posix_lock_files();
    platform.folders = make_xdg_known_folders();
    platform.single_instance = make_posix_single_instance();
    platform.http = make_curl_http_client();
    platform.installer = make_posix_installer_launcher();
    platform.make_autostart = make_xdg_autostart;
    platform.load_screen = load_gtk_module;
    platform.check_display = check_display_reachable;
    return platform;
}

std::vector<std::string> native_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kestrelon::platform
