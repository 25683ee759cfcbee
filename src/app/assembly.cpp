#include "app/assembly.h"

namespace kestrelon {

int assemble_and_run(platform::Platform&, std::vector<std::string>) {
    platform::write_stderr_line("kestrelon: the desktop start is not built yet");
    return 1;
}

}  // namespace kestrelon
