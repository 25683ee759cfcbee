#pragma once
// PLACEHOLDER: the fixed configuration record; replaced by the real one.

#include <string>

namespace kestrelon {

struct ShellConfig {
    std::string product_name = "Kestrelon Desktop";
    std::string version = "0.2.2";
    std::string identifier = "com.kestrelon.desktop";
};

const ShellConfig& shell_config();

}  // namespace kestrelon
