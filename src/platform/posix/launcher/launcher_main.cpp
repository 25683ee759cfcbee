// The executable every launch starts. A later launch hands its arguments to the running
// instance from here and ends, having loaded nothing but the C library; the instance
// that goes on opens the desktop module beside the executable and runs it.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string.h>  // memrchr

#include "platform/posix/hand_over_client.h"

namespace {

constexpr char module_name[] = "kestrelon-desktop.so";
constexpr char module_entry[] = "kestrelon_desktop_main";

// The installer's modes never hand over: they must run here, whoever else is running.
bool is_installer_mode(const char* argument) {
    return std::strcmp(argument, "--close-for-installer") == 0 || std::strcmp(argument, "--remove-suite") == 0;
}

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
    if (argc < 2 || !is_installer_mode(argv[1])) {
        switch (kestrelon::platform::try_quick_handover(argc, argv)) {
        case kestrelon::platform::QuickHandover::handed_over:
            return 0;
        case kestrelon::platform::QuickHandover::refused:
            print_line("the running instance did not accept the launch");
            return 1;
        case kestrelon::platform::QuickHandover::not_taken:
            break;
        }
    }
    return run_desktop_module(argc, argv);
}
