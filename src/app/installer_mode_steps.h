#pragma once
// The installer modes step by step, written once for both programs that run them: the
// core over the platform's process and lock pieces (installer_mode.cpp, Windows), and
// the Linux launcher over the C library alone (platform/posix/launcher/), which runs them
// before any C++ runtime is loaded so that they cost what their system calls cost. So
// nothing here allocates, throws or calls a library.
//
// A mode makes sure no running shell holds the installation: it takes the lock file
// beside the executable, and while a shell holds it asks that shell to quit (a second
// launch with "--quit") and waits for the lock, 35 s at most, trying every 120 ms.
// "--remove-suite" then lets the engine remove the suite, the lock still held.

#include <chrono>
#include <string_view>

namespace kestrelon::installer {

enum class Mode { none, close_for_installer, remove_suite };

inline constexpr char close_for_installer_argument[] = "--close-for-installer";
inline constexpr char remove_suite_argument[] = "--remove-suite";
inline constexpr char lock_file_name[] = ".kestrelon-console.lock";
inline constexpr char install_location_invalid[] = "KESTRELON_INSTALL_LOCATION_INVALID";
inline constexpr char suite_remove_failed[] = "KESTRELON_SUITE_REMOVE_FAILED";

// The mode element 1 of the argument vector selects: exact, case-sensitive, whole text.
constexpr Mode mode_of(std::string_view argument) {
    if (argument == close_for_installer_argument) return Mode::close_for_installer;
    if (argument == remove_suite_argument) return Mode::remove_suite;
    return Mode::none;
}

// How long to wait for a running shell to let go of the lock, and how often to look.
struct LockWait {
    std::chrono::milliseconds deadline{35'000};
    std::chrono::milliseconds retry{120};
};

enum class LockAttempt { held, busy, failed };

// What the steps ask of the system they run on. An operation that fails keeps its error
// (the system's message, or one of the codes above) as the mode's error; the last one
// kept is the one the mode ends with.
//
//   bool find_installation()           the running executable's path and its folder, the
//                                      installation (install_location_invalid when it has none)
//   LockAttempt take_lock()            the lock file there, held (without sharing) until
//                                      the system is done with; busy: another process holds it
//   bool start_quit_hand_over()        the executable again with "--quit", never waited for
//   bool run_remove_suite(int& code)   the engine with "remove-suite", its streams on the
//                                      null device, waited for without a limit
//   std::chrono::milliseconds now()    a monotonic clock
//   void sleep(std::chrono::milliseconds)
//   void fail(const char* code)        keeps one of this mode's codes as the error
template <class System>
bool run_installer_mode(System& system, Mode mode, const LockWait& wait = {}) {
    if (!system.find_installation()) return false;
    LockAttempt lock = system.take_lock();
    if (lock == LockAttempt::busy) {
        // When the lock belongs to a program that is not a shell, the hand-over process
        // becomes a first instance, ends at once, and the wait runs its full length.
        if (!system.start_quit_hand_over()) return false;
        auto deadline = system.now() + wait.deadline;
        while ((lock = system.take_lock()) == LockAttempt::busy && system.now() < deadline) system.sleep(wait.retry);
    }
    if (lock != LockAttempt::held) return false;  // still busy at the deadline: the sharing violation
    if (mode != Mode::remove_suite) return true;
    int exit_code = 0;
    if (!system.run_remove_suite(exit_code)) return false;
    if (exit_code != 0) {
        system.fail(suite_remove_failed);
        return false;
    }
    return true;
}

}  // namespace kestrelon::installer
