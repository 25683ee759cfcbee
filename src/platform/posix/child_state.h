#pragma once
// The signal state every child starts with, and what a child's end reads as, for the
// desktop module's process launcher and the Linux launcher's installer modes alike
// (no C++ runtime needed).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace kestrelon::platform {

// No blocked signals from whichever thread spawned it, and SIGPIPE back to its default
// (the desktop module ignores it).
inline void give_child_default_signals(posix_spawnattr_t& attributes) {
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// The exit code of a waitpid status; a child ended by a signal gets the shell-style code,
// never 0, so never a success.
inline int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace kestrelon::platform
