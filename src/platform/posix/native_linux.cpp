// The Linux backend: POSIX processes, locks and folders; GTK for everything on screen.

#include <cstdio>

#include "platform/native.h"

namespace kestrelon::platform {

Platform make_native_platform() {
    Platform platform;
    return platform;
}

std::vector<std::string> native_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void write_stderr_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace kestrelon::platform
