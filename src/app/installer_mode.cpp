/*
 * Supplies the installer steps with the platform's process launcher and lock files. The shared
 * step template drives the adapter class here, and finding the installation must come first,
 * because it fills the paths that the lock, the quit launch and the engine removal use. A step
 * that fails leaves its Error in error_, where a later failure replaces it, and run_installer_mode
 * returns whatever is there when the template reports false.
 */
#include "app/installer_mode.h"

#include <memory>
#include <thread>

#include "engine/engine_invocation.h"
#include "engine/engine_process.h"

namespace kestrelon {
namespace {

class PlatformInstallerSystem {
public:
    PlatformInstallerSystem(platform::ProcessLauncher& processes, platform::LockFiles& locks)
        : processes_(processes), locks_(locks) {}

    bool find_installation() {
        auto executable = processes_.current_executable();
        if (!executable) return keep(executable.error());
        // A root path such as "/" is its own parent, so the second test catches what
        // has_parent_path() lets through.
        if (!executable->has_parent_path() || executable->parent_path() == *executable) {
            fail(installer::install_location_invalid);
            return false;
        }
        executable_ = *executable;
        install_dir_ = executable->parent_path();
        return true;
    }

    installer::LockAttempt take_lock() {
        auto lock = locks_.open_exclusive(install_dir_ / installer::lock_file_name);
        if (lock) {
            lock_ = std::move(*lock);
            return installer::LockAttempt::held;
        }
        // Kept for busy as well, so a wait that runs out has an error to report. A later
        // successful attempt does not clear it, which is harmless because error_ is read only
        // after a failure.
        error_ = lock.error().error;
        return lock.error().sharing_violation ? installer::LockAttempt::busy : installer::LockAttempt::failed;
    }

    bool start_quit_hand_over() {
        platform::ProcessSpec quit;
        quit.program = executable_;
        quit.arguments = {"--quit"};
        quit.no_window = true;
        auto started = processes_.spawn_detached(quit);
        return started || keep(started.error());
    }

    bool run_remove_suite(int& exit_code) {
        platform::ProcessSpec engine = engine_command(install_dir_, processes_.current_environment());
        engine.arguments.push_back(engine_invocation::remove_suite_argument);
        engine.stdin_spec = platform::StreamSpec::null();
        engine.stdout_spec = platform::StreamSpec::null();
        engine.stderr_spec = platform::StreamSpec::null();
        auto spawned = processes_.spawn(engine);
        if (!spawned) return keep(spawned.error());
        auto code = spawned->child->wait();
        if (!code) return keep(code.error());
        // True means only that the engine ran to its end: an exit code of 3 also returns true, and
        // the step template turns it into suite_remove_failed.
        exit_code = *code;
        return true;
    }

    std::chrono::milliseconds now() {
        // A steady clock keeps changes to the system time from shortening or stretching the wait.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }
    void fail(const char* code) { error_ = Error{code}; }

    const Error& error() const { return error_; }

private:
    bool keep(Error error) {
        error_ = std::move(error);
        return false;
    }

    platform::ProcessLauncher& processes_;
    platform::LockFiles& locks_;
    std::filesystem::path executable_;
    std::filesystem::path install_dir_;
    std::unique_ptr<platform::LockFile> lock_;  // closed when the mode ends, on every path
    Error error_{""};
};

}  // namespace

Result<> run_installer_mode(platform::ProcessLauncher& processes, platform::LockFiles& locks, std::string_view mode,
                            const LockWait& wait) {
    PlatformInstallerSystem system(processes, locks);
    if (installer::run_installer_mode(system, installer::mode_of(mode), wait)) return {};
    return fail(system.error());
}

}  // namespace kestrelon
