// The Windows backend: Win32 processes, locks and folders; the on-screen pieces come
// with the window shell.

#include <windows.h>

#include "platform/native.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {

Platform make_native_platform() {
    Platform platform;
    platform.processes = make_win32_process_launcher();
    platform.locks = make_win32_lock_files();
    platform.folders = make_win32_known_folders();
    platform.dialogs = make_win32_dialogs();
    platform.opener = make_win32_opener();
    platform.single_instance = make_win32_single_instance();
    platform.installer = make_win32_installer_launcher();
    platform.http = make_winhttp_client();
    platform.tray = make_win32_tray();
    platform.shell = make_win32_window_shell();
    platform.make_autostart = make_win32_autostart;
    return platform;
}

std::vector<std::string> native_arguments(int, char**) {
    // The C runtime's narrow argv is in the ANSI code page; take the real UTF-16 line.
    std::vector<std::string> arguments;
    for (const std::wstring& argument : win32::split_command_line(GetCommandLineW())) {
        arguments.push_back(win32::narrow(argument));
    }
    return arguments;
}

void write_stderr_line(const std::string& text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;  // no console, nothing redirected
    std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace kestrelon::platform
