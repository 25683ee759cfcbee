#pragma once
// The installer modes in the Linux launcher: the steps of app/installer_mode_steps.h over
// the C library alone, so that a mode loads nothing but what the executable itself
// needs and costs what its system calls cost.

#include <cstddef>

#include "app/installer_mode_steps.h"

namespace kestrelon::platform {

struct InstallerModeRun {
    installer::Mode mode = installer::Mode::close_for_installer;
    const char* executable = nullptr;       // null: /proc/self/exe
    char* const* environment = nullptr;     // null: this process's own
    installer::LockWait wait;
};

// Runs the mode; false on failure with its text in `error` (NUL-terminated, cut to
// `error_size`), which the launcher never prints: the installer reads the exit code.
bool run_installer_mode_in_launcher(const InstallerModeRun& run, char* error, std::size_t error_size);

}  // namespace kestrelon::platform
