#pragma once
// Decoding the embedded PNG icon into the tray's RGBA form (Linux).

#include <span>

#include "platform/tray.h"
#include "support/result.h"

namespace kestrelon::platform {

// `png` scaled to width × height, straight alpha, rows packed. Errors are gdk-pixbuf's
// own messages.
Result<RgbaImage> decode_png_icon(std::span<const unsigned char> png, int width, int height);

}  // namespace kestrelon::platform
