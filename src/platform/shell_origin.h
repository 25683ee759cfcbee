#pragma once
// The shell's own origin, where the embedded content is served: one value per platform,
// set by the build with the backend (cmake/Backend.cmake). The window shell serves it;
// the permission check gives its pages nothing. The window never opens on it.

#include <string_view>

namespace kestrelon::platform {

inline constexpr std::string_view shell_origin = KESTRELON_SHELL_ORIGIN;

}  // namespace kestrelon::platform
