#pragma once
// Decoding the embedded PNG icon into the tray's RGBA form (Linux).

#include <span>
#include <vector>

#include "platform/tray.h"
#include "support/result.h"

namespace kestrelon::platform {

// `png` scaled to width × height, straight alpha, rows packed. Errors are gdk-pixbuf's
// own messages.
Result<RgbaImage> decode_png_icon(std::span<const unsigned char> png, int width, int height);

// The application's icon drawn at each square side in `sides`, each decoded from the
// full-size source so that no size is blown up from a smaller one. Empty when the
// source cannot be read.
std::vector<RgbaImage> load_application_icon_sizes(std::span<const int> sides);

}  // namespace kestrelon::platform
