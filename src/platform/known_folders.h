#pragma once
// The folders the shell resolves through the window shell's path resolver.

#include <filesystem>

#include "support/result.h"

namespace kestrelon::platform {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // The directory of the running executable (the installation directory).
    virtual Result<std::filesystem::path> executable_dir() = 0;
    // Per-user local application data (LocalAppData; $XDG_DATA_HOME or ~/.local/share).
    virtual Result<std::filesystem::path> local_data_dir() = 0;
    // Per-user roaming application data (RoamingAppData; $XDG_CONFIG_HOME or ~/.config).
    virtual Result<std::filesystem::path> roaming_data_dir() = 0;
    // The temporary folder, where updates are staged (the user's %TEMP%; $TMPDIR or /tmp).
    virtual Result<std::filesystem::path> temp_dir() = 0;
};

}  // namespace kestrelon::platform
