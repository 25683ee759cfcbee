#pragma once
// The updater's fixed settings, handed over from the shell configuration as they are.

#include <string>
#include <vector>

namespace kestrelon {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // manifest addresses, tried in this order
    std::string pubkey;                  // Base64 of a minisign public-key file
    bool require_signed_version = true;  // a signature must state its version
    std::string windows_install_mode = "passive";  // progress only, no questions
};

}  // namespace kestrelon
