#pragma once
// The installer modes: make sure no shell holds the installation, then optionally let
// the engine remove the suite.

#include <chrono>
#include <string_view>

#include "platform/lock_file.h"
#include "platform/process.h"
#include "support/result.h"

namespace kestrelon {

inline constexpr std::string_view lock_file_name = ".kestrelon-console.lock";
inline constexpr std::string_view close_for_installer_argument = "--close-for-installer";
inline constexpr std::string_view remove_suite_argument = "--remove-suite";

// How long to wait for a running shell to let go of the lock, and how often to look.
struct LockWait {
    std::chrono::milliseconds deadline{35'000};
    std::chrono::milliseconds retry{120};
};

// True for the two element-1 texts that select an installer mode (exact, case-sensitive).
bool is_installer_mode(std::string_view argument);

// `mode` is "--close-for-installer" or "--remove-suite". Errors are this mode's codes or
// the system's messages; the caller maps them to exit code 1 and prints nothing.
Result<> run_installer_mode(platform::ProcessLauncher& processes, platform::LockFiles& locks, std::string_view mode,
                            const LockWait& wait = {});

}  // namespace kestrelon
