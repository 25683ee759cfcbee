#pragma once
// The size the default window icon is loaded at.

namespace kestrelon {

// A system that reports no usable standard icon size (below 1) gets the common 32.
constexpr int default_icon_side(int reported) { return reported < 1 ? 32 : reported; }

}  // namespace kestrelon
