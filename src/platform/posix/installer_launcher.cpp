// Starting the downloaded installer on Linux: a direct spawn of the staged file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/posix/linux_backend.h"
#include "platform/posix/staging_lock.h"
#include "support/os_error.h"

extern char** environ;

namespace kestrelon::platform {
namespace {

class PosixInstallerLauncher final : public InstallerLauncher {
public:
    Result<> start(const std::filesystem::path& installer, const std::vector<std::string>& arguments) override {
        std::string program = installer.string();
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copies(arguments);
        for (auto& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // The installer waits for this shell's lock file to be released, so it must
        // not inherit that descriptor, or any other beyond the standard three, but for
        // its staging folder's lock as descriptor 3: held for as long as the installer,
        // and whatever it starts with it, runs, so no later start removes the folder.
        int lock = take_staging_lock(installer);
        if (lock == 3) {  // dup2 onto itself would leave it close-on-exec
            int moved = ::fcntl(lock, F_DUPFD_CLOEXEC, 4);
            ::close(lock);
            lock = moved;
        }
        if (lock >= 0) posix_spawn_file_actions_adddup2(&actions, lock, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, lock >= 0 ? 4 : 3);
        // Its own session, so it outlives this process and its terminal; default
        // signal handling and mask, whatever this process had set.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = 0;
        int code = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (lock >= 0) ::close(lock);  // the installer's copy holds the lock now
        if (code != 0) return fail(os_error(code));
        return {};
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_posix_installer_launcher() { return std::make_unique<PosixInstallerLauncher>(); }

}  // namespace kestrelon::platform
