// The executable every launch starts. The launches that show nothing end here, having
// loaded nothing but the C library: the installer modes, a later launch that hands its
// arguments to the running instance, and a "--quit" with nobody to quit. The launch
// that goes on opens the desktop module beside the executable and runs it.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string.h>  // memrchr

#include "app/installer_mode_steps.h"
#include "platform/posix/hand_over_client.h"
#include "platform/posix/launcher/installer_system.h"

namespace {

constexpr char module_name[] = "kestrelon-desktop.so";
constexpr char module_entry[] = "kestrelon_desktop_main";

void print_line(const char* first, const char* second = "") {
    std::fprintf(stderr, "%s%s\n", first, second);
    std::fflush(stderr);
}

int run_desktop_module(int argc, char** argv) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    const char* slash = length > 0 && static_cast<std::size_t>(length) < sizeof path
                            ? static_cast<const char*>(memrchr(path, '/', static_cast<std::size_t>(length)))
                            : nullptr;
    std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    if (folder == 0 || folder + sizeof module_name > sizeof path) {
        print_line("cannot find the folder of this executable");
        return 1;
    }
    std::memcpy(path + folder, module_name, sizeof module_name);
    void* module = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        print_line("cannot load the desktop module: ", dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(module, module_entry));
    if (entry == nullptr) {
        print_line("cannot load the desktop module: ", dlerror());
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrelon;
    // The installer's modes never hand over: they run here, whoever else is running. The
    // installer reads the exit code alone, so the error's text is never printed.
    installer::Mode mode = argc >= 2 ? installer::mode_of(argv[1]) : installer::Mode::none;
    if (mode != installer::Mode::none) {
        platform::InstallerModeRun run;
        run.mode = mode;
        char error[512];
        return platform::run_installer_mode_in_launcher(run, error, sizeof error) ? 0 : 1;
    }

    switch (platform::try_quick_handover(argc, argv)) {
    case platform::QuickHandover::handed_over:
        return 0;
    case platform::QuickHandover::refused:
        print_line(platform::hand_over_unanswered);
        return 1;
    case platform::QuickHandover::not_taken:
        break;
    }
    // A "--quit" that reached nobody, where no instance holds the claim either, is a first
    // instance's: it has nobody to quit and ends at once. Only a claim held by an instance
    // that did not answer yet needs the desktop module's full wait.
    if (argc >= 2 && std::strcmp(argv[1], "--quit") == 0 && !platform::claim_may_be_held()) return 0;
    return run_desktop_module(argc, argv);
}
