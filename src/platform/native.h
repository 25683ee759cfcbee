#pragma once
// The backend chosen at build time: posix + gtk on Linux, win32 on Windows.

#include <memory>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/dialogs.h"
#include "platform/known_folders.h"
#include "platform/lock_file.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "platform/updater_transport.h"
#include "platform/window_shell.h"
#include "support/result.h"

namespace kestrelon::platform {

// Cheap to create: nothing touches the display until the window shell's context is
// created, so the installer modes can use the process and lock pieces alone.
struct Platform {
    std::unique_ptr<ProcessLauncher> processes;
    std::unique_ptr<LockFiles> locks;
    std::unique_ptr<KnownFolders> folders;
    std::unique_ptr<WindowShell> shell;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<Opener> opener;
    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<InstallerLauncher> installer;
    // Built on first use with the sign-in arguments.
    std::unique_ptr<Autostart> (*make_autostart)(std::vector<std::string> arguments) = nullptr;
    // Where the pieces on screen (shell, dialogs, tray, opener) live in a module of their
    // own, they are null until `load_screen` brings them, so a launch that shows nothing
    // never loads the toolkit. Null where they are there from the start.
    Result<> (*load_screen)(Platform& platform) = nullptr;
    // Fails, with the toolkit's own text, when no display can be opened at all; cheap,
    // and done before anything is started or loaded. Null where there always is one.
    Result<> (*check_display)() = nullptr;
};

Platform make_native_platform();

// The process's arguments as UTF-8, element 0 the executable.
std::vector<std::string> native_arguments(int argc, char** argv);

// Writes one line to standard error (the process has no console on Windows, so this
// is seen only when the stream is redirected).
void write_stderr_line(const std::string& text);

}  // namespace kestrelon::platform
