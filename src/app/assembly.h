#pragma once
// Assembles the window shell and its facilities and runs the event loop.

#include <string>
#include <vector>

#include "platform/native.h"

namespace kestrelon {

// Returns the exit code the application ended with.
int assemble_and_run(platform::Platform& platform, std::vector<std::string> arguments);

}  // namespace kestrelon
