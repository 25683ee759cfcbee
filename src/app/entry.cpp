#include "app/entry.h"

#include "app/assembly.h"
#include "app/installer_mode.h"

namespace kestrelon {

int run_main(platform::Platform& platform, std::vector<std::string> arguments) {
    // The installer reads only the exit code: nothing is printed, and neither the profile,
    // the window shell nor the single-instance facility is touched.
    if (arguments.size() >= 2 && is_installer_mode(arguments[1])) {
        return run_installer_mode(*platform.processes, *platform.locks, arguments[1]) ? 0 : 1;
    }
    return assemble_and_run(platform, std::move(arguments));
}

}  // namespace kestrelon
