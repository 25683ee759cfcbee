#pragma once
// The default window icon, which the tray uses too: the application's own icon at the
// system's standard icon size.

#include <optional>

#include "platform/tray.h"

namespace kestrelon::platform {

// Empty when the icon cannot be loaded; a warning then goes to standard error and the
// shell goes on without a default icon.
std::optional<RgbaImage> load_default_window_icon();

}  // namespace kestrelon::platform
