#include "app/installer_mode.h"

#include <memory>
#include <thread>

#include "engine/engine_process.h"

namespace kestrelon {
namespace {

using LockResult = std::expected<std::unique_ptr<platform::LockFile>, platform::LockOpenError>;

// Asks the running shell to quit, then waits for it to let go of the lock.
LockResult take_over_lock(platform::ProcessLauncher& processes, platform::LockFiles& locks,
                          const std::filesystem::path& executable, const std::filesystem::path& lock_path,
                          const LockWait& wait) {
    platform::ProcessSpec quit;
    quit.program = executable;
    quit.arguments = {"--quit"};
    quit.no_window = true;
    // Never waited for: it hands "--quit" to the running shell, or, when the lock belongs
    // to another program, becomes a first instance that exits at once.
    if (auto started = processes.spawn_detached(quit); !started)
        return std::unexpected(platform::LockOpenError{started.error(), false});

    auto deadline = std::chrono::steady_clock::now() + wait.deadline;
    for (;;) {
        auto lock = locks.open_exclusive(lock_path);
        if (lock || !lock.error().sharing_violation) return lock;
        if (std::chrono::steady_clock::now() >= deadline) return lock;
        std::this_thread::sleep_for(wait.retry);
    }
}

Result<> remove_suite(platform::ProcessLauncher& processes, const std::filesystem::path& install_dir) {
    platform::ProcessSpec engine = engine_command(install_dir, processes.current_environment());
    engine.arguments.push_back("remove-suite");
    engine.stdin_spec = platform::StreamSpec::null();
    engine.stdout_spec = platform::StreamSpec::null();
    engine.stderr_spec = platform::StreamSpec::null();
    auto spawned = processes.spawn(engine);
    if (!spawned) return fail(spawned.error());
    auto code = spawned->child->wait();
    if (!code) return fail(code.error());
    if (*code != 0) return fail("KESTRELON_SUITE_REMOVE_FAILED");
    return {};
}

}  // namespace

bool is_installer_mode(std::string_view argument) {
    return argument == close_for_installer_argument || argument == remove_suite_argument;
}

Result<> run_installer_mode(platform::ProcessLauncher& processes, platform::LockFiles& locks, std::string_view mode,
                            const LockWait& wait) {
    auto executable = processes.current_executable();
    if (!executable) return fail(executable.error());
    if (!executable->has_parent_path() || executable->parent_path() == *executable)
        return fail("KESTRELON_INSTALL_LOCATION_INVALID");
    std::filesystem::path install_dir = executable->parent_path();
    std::filesystem::path lock_path = install_dir / lock_file_name;

    auto lock = locks.open_exclusive(lock_path);
    if (!lock && lock.error().sharing_violation) lock = take_over_lock(processes, locks, *executable, lock_path, wait);
    if (!lock) return fail(lock.error().error);

    // The lock stays held (and is closed on every path out) while the engine removes the suite.
    if (mode == remove_suite_argument) return remove_suite(processes, install_dir);
    return {};
}

}  // namespace kestrelon
