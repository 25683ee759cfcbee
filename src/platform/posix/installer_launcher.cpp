// Starting the downloaded installer on Linux: a direct spawn of the staged file.
#include <signal.h>
#include <spawn.h>

#include "platform/posix/linux_backend.h"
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
        // not inherit that descriptor, or any other beyond the standard three.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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
        if (code != 0) return fail(os_error(code));
        return {};
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_posix_installer_launcher() { return std::make_unique<PosixInstallerLauncher>(); }

}  // namespace kestrelon::platform
