#include "app/entry.h"

#include "app/assembly.h"

namespace kestrelon {

int run_main(platform::Platform& platform, std::vector<std::string> arguments) {
    return assemble_and_run(platform, std::move(arguments));
}

}  // namespace kestrelon
