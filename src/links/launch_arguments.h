#pragma once
// What a launch's arguments ask of the running shell, install links among them.

#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"

namespace kestrelon {

bool is_install_link(std::string_view argument);
void handle_launch_arguments(App& app, const std::vector<std::string>& arguments);

}  // namespace kestrelon
