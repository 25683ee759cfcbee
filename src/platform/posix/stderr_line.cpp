// One line on standard error, for the core and both of the Linux modules.

#include <cstdio>

#include "platform/native.h"

namespace kestrelon::platform {

void write_stderr_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace kestrelon::platform
