#pragma once
// The installer modes over the platform's process and lock pieces: what runs them on
// Windows (the Linux launcher runs the same steps over the C library, installer_mode_steps.h).

#include <string_view>

#include "app/installer_mode_steps.h"
#include "platform/lock_file.h"
#include "platform/process.h"
#include "support/result.h"

namespace kestrelon {

using installer::LockWait;

// True for the two element-1 texts that select an installer mode (exact, case-sensitive).
constexpr bool is_installer_mode(std::string_view argument) {
    return installer::mode_of(argument) != installer::Mode::none;
}

// `mode` is "--close-for-installer" or "--remove-suite". Errors are this mode's codes or
// the system's messages; the caller maps them to exit code 1 and prints nothing.
Result<> run_installer_mode(platform::ProcessLauncher& processes, platform::LockFiles& locks, std::string_view mode,
                            const LockWait& wait = {});

}  // namespace kestrelon
