#pragma once
// The factories of the Windows backend's pieces, one file each.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/hand_over_frame.h"
#include "support/result.h"

namespace kestrelon::platform {

std::unique_ptr<ProcessLauncher> make_win32_process_launcher();  // win32/process.cpp
std::unique_ptr<LockFiles> make_win32_lock_files();              // win32/lock_file.cpp
std::unique_ptr<KnownFolders> make_win32_known_folders();        // win32/known_folders.cpp
std::unique_ptr<Autostart> make_win32_autostart(std::vector<std::string> arguments);  // win32/autostart.cpp
std::unique_ptr<Opener> make_win32_opener();                      // win32/opener.cpp
std::unique_ptr<InstallerLauncher> make_win32_installer_launcher();  // win32/installer_launcher.cpp
// Named after the application's identifier; tests give their own so they never meet a
// running shell. A later launch's whole hand-over ends within `wait`.
std::unique_ptr<SingleInstance> make_win32_single_instance(
    const std::string& identifier = "com.kestrelon.desktop",
    std::chrono::milliseconds wait = std::chrono::milliseconds(hand_over_wait_milliseconds));  // win32/single_instance.cpp
std::unique_ptr<Dialogs> make_win32_dialogs();                    // win32/dialogs.cpp
std::unique_ptr<HttpClient> make_winhttp_client();                // win32/http_winhttp.cpp
std::unique_ptr<Tray> make_win32_tray();                          // win32/tray.cpp
std::unique_ptr<WindowShell> make_win32_window_shell();           // win32/window_shell.cpp

namespace win32 {
// The running executable's full path (GetModuleFileNameW, any length).
Result<std::filesystem::path> module_path();
}  // namespace win32

}  // namespace kestrelon::platform
