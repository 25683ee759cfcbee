// The C library's side of the installer modes' steps: fixed buffers for the paths, one
// allocation for the engine's environment, posix_spawn for both children.

#include "platform/posix/launcher/installer_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>  // memrchr

#include "engine/engine_invocation.h"
#include "platform/posix/child_state.h"
#include "platform/posix/exclusive_lock.h"
#include "support/posix/os_error_text.h"

// Carries out the steps that installer::run_installer_mode asks for: it locates the installation
// from the executable's own path, locks it, starts the same executable with "--quit", and runs the
// engine's script that removes the suite. find_installation has to succeed first, because it fills
// the paths that the lock and both children use. A step that fails leaves its text in the caller's
// buffer, where a later failure overwrites it. One object holds the lock's descriptor and the quit
// child's pid from step to step, and its destructor lets go of them.
extern char** environ;

namespace kestrelon::platform {
namespace {

// "KESTRELON_DESKTOP_PROFILE=<the profile>", the one variable the engine gets from us.
char profile_entry[sizeof engine_invocation::profile_variable + sizeof engine_invocation::profile];

// The engine's environment: `from` minus what must not reach it, plus the profile;
// null when there is no memory for it.
char** engine_environment(char* const* from) {
    std::size_t count = 0;
    while (from[count] != nullptr) ++count;
    // Room for the case where all entries are kept, plus the profile and the closing null: 3
    // variables take 5 pointers. Only this array is allocated. The strings stay in `from` and
    // profile_entry, so the caller frees one block, and not before the spawn.
    auto** entries = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (entries == nullptr) return nullptr;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* equals = std::strchr(from[i], '=');
        if (equals == nullptr) continue;  // not a variable at all
        if (engine_invocation::passes_to_engine({from[i], static_cast<std::size_t>(equals - from[i])})) {
            entries[kept++] = from[i];
        }
    }
    // sizeof counts the closing NUL, which is left out here to make way for '='. The value is
    // copied with its NUL. A name of 4 characters and a value of 2 fill 4 + 1 + 2 + 1 = 8 bytes,
    // exactly the sum of the two sizes.
    std::size_t name = sizeof engine_invocation::profile_variable - 1;
    std::memcpy(profile_entry, engine_invocation::profile_variable, name);
    profile_entry[name] = '=';
    std::memcpy(profile_entry + name + 1, engine_invocation::profile, sizeof engine_invocation::profile);
    entries[kept++] = profile_entry;
    entries[kept] = nullptr;
    return entries;
}

class LauncherInstallerSystem {
public:
    LauncherInstallerSystem(const InstallerModeRun& run, char* error, std::size_t error_size)
        : run_(run), environment_(run.environment != nullptr ? run.environment : environ), error_(error),
          error_size_(error_size) {
        // `error` must have room for at least one byte. It starts empty, so a mode without a
        // failure leaves no stale text.
        error_[0] = '\0';
    }

    // The lock is given up only here, so once taken it covers the steps that follow. A quit child
    // that is still running is left to itself.
    ~LauncherInstallerSystem() {
        if (lock_ >= 0) close(lock_);
        reap_quit_hand_over();
    }

    LauncherInstallerSystem(const LauncherInstallerSystem&) = delete;
    LauncherInstallerSystem& operator=(const LauncherInstallerSystem&) = delete;

    bool find_installation() {
        char given[PATH_MAX];
        std::size_t length;
        if (run_.executable != nullptr) {
            length = std::strlen(run_.executable);
            if (length >= sizeof given) return os_failure(ENAMETOOLONG);
            std::memcpy(given, run_.executable, length + 1);
        } else {
            ssize_t read = readlink("/proc/self/exe", given, sizeof given);
            if (read < 0) return os_failure(errno);
            // readlink adds no NUL and cuts a long path silently, so a completely filled buffer
            // counts as too long.
            if (static_cast<std::size_t>(read) >= sizeof given) return os_failure(ENAMETOOLONG);
            length = static_cast<std::size_t>(read);
            given[length] = '\0';
        }
        // A path without a folder, or one that is a folder alone ("/"), has no installation.
        const char* slash = static_cast<const char*>(memrchr(given, '/', length));
        // An empty path stops at the first test, before length - 1 could matter. A path that ends
        // in a slash, such as "dir/", is refused too.
        if (slash == nullptr || slash == given + length - 1) {
            fail(installer::install_location_invalid);
            return false;
        }
        // Children start in other folders: every path given to them is absolute.
        int written;
        if (given[0] == '/') {
            written = std::snprintf(executable_, sizeof executable_, "%s", given);
        } else {
            char here[PATH_MAX];
            if (getcwd(here, sizeof here) == nullptr) return os_failure(errno);
            written = std::snprintf(executable_, sizeof executable_, "%s/%s", here, given);
        }
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof executable_) return os_failure(ENAMETOOLONG);
        // The path is absolute by now, so a slash is always found. "/opt/app/run" gives 8, the
        // length of "/opt/app"; "/run" gives 0, which in_installation treats as the root folder.
        const void* last = memrchr(executable_, '/', static_cast<std::size_t>(written));
        folder_length_ = static_cast<std::size_t>(static_cast<const char*>(last) - executable_);
        return in_installation(lock_path_, sizeof lock_path_, installer::lock_file_name) &&
               in_installation(engine_folder_, sizeof engine_folder_, engine_invocation::folder);
    }

    installer::LockAttempt take_lock() {
        ExclusiveLock lock = open_exclusive_lock(lock_path_);
        if (lock.fd >= 0) {
            lock_ = lock.fd;
            return installer::LockAttempt::held;
        }
        // A busy lock leaves its text as well, and a later success does not clear it: the text
        // counts only when the whole mode fails.
        os_failure(lock.error);
        return lock.error == EWOULDBLOCK ? installer::LockAttempt::busy : installer::LockAttempt::failed;
    }

    // True means only that the child has started; whether anyone quit is not known here.
    bool start_quit_hand_over() {
        char quit_argument[] = "--quit";
        char* argv[] = {executable_, quit_argument, nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        give_child_default_signals(attributes);
        int code = posix_spawn(&quit_, executable_, nullptr, &attributes, argv, environment_);
        posix_spawnattr_destroy(&attributes);
        if (code != 0) {
            // Keeps reap_quit_hand_over from waiting for a child that never started.
            quit_ = -1;
            return os_failure(code);
        }
        return true;
    }

    // True means the engine ran and ended, whatever its result: the caller must still look at
    // `exit_code`, which is left untouched on false.
    bool run_remove_suite(int& exit_code) {
        char program[PATH_MAX];
        int written = std::snprintf(program, sizeof program, "%s/%.*s", engine_folder_,
                                    static_cast<int>(engine_invocation::program.size()),
                                    engine_invocation::program.data());
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof program) return os_failure(ENAMETOOLONG);
        char script[sizeof engine_invocation::script];
        char remove_suite[sizeof engine_invocation::remove_suite_argument];
        std::memcpy(script, engine_invocation::script, sizeof script);
        std::memcpy(remove_suite, engine_invocation::remove_suite_argument, sizeof remove_suite);
        char* argv[] = {program, script, remove_suite, nullptr};
        char** environment = engine_environment(environment_);
        if (environment == nullptr) return os_failure(ENOMEM);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int stream = 0; stream < 3; ++stream) {
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
        }
        // `program` is absolute, so changing the folder before the exec does not change which file
        // is started.
        posix_spawn_file_actions_addchdir_np(&actions, engine_folder_);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        give_child_default_signals(attributes);
        pid_t engine = -1;
        // glibc reports a failed exec (no program, no folder) as the return value.
        int code = posix_spawn(&engine, program, &actions, &attributes, argv, environment);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copy by now. Freeing before the check of `code` covers the failed
        // start too.
        std::free(environment);
        if (code != 0) return os_failure(code);

        int status = 0;
        while (waitpid(engine, &status, 0) < 0) {
            if (errno != EINTR) return os_failure(errno);
        }
        exit_code = exit_code_of(status);
        return true;
    }

    std::chrono::milliseconds now() {
        // The monotonic clock does not jump when the system time is set, so differences between
        // two calls stay valid for measuring a wait.
        timespec clock{};
        clock_gettime(CLOCK_MONOTONIC, &clock);
        return std::chrono::milliseconds(static_cast<long long>(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000);
    }

    void sleep(std::chrono::milliseconds pause) {
        reap_quit_hand_over();
        timespec left{static_cast<time_t>(pause.count() / 1000), static_cast<long>(pause.count() % 1000) * 1000000};
        // nanosleep writes the unslept rest back into `left`, so a signal resumes the pause
        // instead of restarting it. 1250 ms starts as 1 s and 250000000 ns.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    void fail(const char* code) { std::snprintf(error_, error_size_, "%s", code); }

private:
    bool os_failure(int code) {
        write_os_error_text(code, error_, error_size_);
        return false;
    }

    // `name` in the installation's folder.
    bool in_installation(char* path, std::size_t size, const char* name) {
        // The folder "/" has its slash already.
        int folder = folder_length_ == 0 ? 1 : static_cast<int>(folder_length_);
        // With folder_length_ 0 the precision of 1 prints just "/" and no separator follows, so
        // "/run" and the name "x" give "/x", not "//x".
        int written = std::snprintf(path, size, "%.*s%s%s", folder, executable_, folder_length_ == 0 ? "" : "/", name);
        if (written < 0 || static_cast<std::size_t>(written) >= size) return os_failure(ENAMETOOLONG);
        return true;
    }

    // The hand-over process is never waited for, but once it has ended it leaves no zombie.
    void reap_quit_hand_over() {
        // The test for a positive pid matters: waitpid(-1) would collect any child. Clearing quit_
        // afterwards avoids waiting on a number the system may have given to another process.
        if (quit_ > 0 && waitpid(quit_, nullptr, WNOHANG) == quit_) quit_ = -1;
    }

    // A reference: the caller's run, like its error buffer, must outlive this object.
    const InstallerModeRun& run_;
    char* const* environment_;
    char* error_;
    std::size_t error_size_;
    char executable_[PATH_MAX] = {};
    std::size_t folder_length_ = 0;  // where the executable's last slash is
    char lock_path_[PATH_MAX + sizeof installer::lock_file_name] = {};
    char engine_folder_[PATH_MAX + sizeof engine_invocation::folder] = {};
    int lock_ = -1;
    pid_t quit_ = -1;
};

}  // namespace

bool run_installer_mode_in_launcher(const InstallerModeRun& run, char* error, std::size_t error_size) {
    // Destroyed on return, so the lock is already released when the caller gets the result.
    LauncherInstallerSystem system(run, error, error_size);
    return installer::run_installer_mode(system, run.mode, run.wait);
}

}  // namespace kestrelon::platform
