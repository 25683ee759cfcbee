#pragma once
// Writing the installer where only this user can read, change or swap it, and removing
// what earlier updates left there: the installer runs on after the shell has ended, so
// nobody removes its folder then.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrelon::platform {

// Makes a fresh folder of this user's alone (0700) under `root`, named
// "kestrelon-update-" and a unique suffix, and writes `bytes` into `file_name` there,
// executable by the owner only. Returns the file's path.
Result<std::filesystem::path> stage_package(const std::filesystem::path& root, std::string_view file_name,
                                            std::string_view bytes);

// How long after its last change a staging folder is left alone whatever else says: the
// installer started from it may still be running, and the start that cleans up is
// usually the one that installer makes when it has put the new version in place.
inline constexpr std::chrono::seconds staging_grace{60 * 60};

// Removes the folders `stage_package` made under `root` earlier: only folders with its
// names, owned by this user and private to them, holding files only; a symbolic link
// is removed as a link, never followed. Anything else is left as it is, and so is a
// folder still in use: one changed less than `grace` ago, one whose installer still
// holds it (on POSIX, its lock: posix/staging_lock.h), and one that cannot be emptied
// (an installer running from it on Windows). Returns how many folders went.
std::size_t remove_stale_staging(const std::filesystem::path& root, std::chrono::seconds grace = staging_grace);

}  // namespace kestrelon::platform
