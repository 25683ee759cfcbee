#pragma once
// What the core must know of the system it is built for, set by the build with the backend
// (cmake/Backend.cmake), so that no core file needs to ask the compiler which system it is.

#include <string_view>

namespace kestrelon::platform {

// The Node.js runtime's file name in the engine folder.
inline constexpr std::string_view node_program = KESTRELON_NODE_PROGRAM;

// Whether environment variable names are compared without regard to case.
inline constexpr bool environment_names_ignore_case = KESTRELON_ENVIRONMENT_NAMES_IGNORE_CASE;

// This system's key in a release manifest's "platforms".
inline constexpr std::string_view release_platform = KESTRELON_RELEASE_PLATFORM;

// Whether an update package may be a native executable or a script of this system (an ELF
// file, a "#!" script) besides the packages every system takes.
inline constexpr bool unix_update_packages = KESTRELON_UNIX_UPDATE_PACKAGES;

}  // namespace kestrelon::platform
