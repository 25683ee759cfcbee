#pragma once
// Writing the installer where only this user can read, change or swap it.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrelon {

// Makes a fresh folder of this user's alone (0700) under `root` and writes `bytes`
// into `file_name` there, executable by the owner only. Returns the file's path.
Result<std::filesystem::path> stage_package(const std::filesystem::path& root, std::string_view file_name,
                                            std::string_view bytes);

}  // namespace kestrelon
