#pragma once
// The process entry: installer modes, or the desktop start.

#include <string>
#include <vector>

#include "platform/native.h"

namespace kestrelon {

// Chooses the launch mode from element 1 of `arguments` and returns the exit code.
int run_main(platform::Platform& platform, std::vector<std::string> arguments);

}  // namespace kestrelon
