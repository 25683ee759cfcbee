// The default window icon on Linux: the embedded icons/icon.png, scaled by gdk-pixbuf
// to the toolkit's standard icon size; the tray asks for it at several sizes.
#include "platform/default_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/embedded_assets.h"
#include "config/icon_size.h"
#include "platform/gtk/png_icon.h"
#include "platform/native.h"

namespace kestrelon::platform {
namespace {

// A unique_ptr skips its deleter when it holds null, so g_object_unref is never handed a null
// object here.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over `error` and frees it, so the caller must not touch it afterwards. `otherwise` is the
// text for a failure that left no GError.
std::string take_message(GError* error, const char* otherwise) {
    if (error == nullptr) return otherwise;
    std::string message = error->message;
    g_error_free(error);
    return message;
}

}  // namespace

Result<RgbaImage> decode_png_icon(std::span<const unsigned char> png, int width, int height) {
    GError* error = nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &error));
    if (!loader) return fail(take_message(error, "no PNG loader"));
    // The size has to be set before the first write, because the loader applies it as it reads the
    // image header. Both sides are forced, so a source of another shape is stretched.
    gdk_pixbuf_loader_set_size(loader.get(), width, height);
    bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
    // Closing is needed in every case: an open loader warns when it is finalised.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    // After a failed write `error` already holds the reason, which is why the close was given null
    // instead: a GError must not be set over an earlier one.
    if (!written || !closed) return fail(take_message(error, "unreadable icon image"));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (decoded == nullptr) return fail("unreadable icon image");
    // Always 8-bit RGBA from here, whatever the PNG held.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) return fail("unreadable icon image");

    RgbaImage image;
    image.width = gdk_pixbuf_get_width(pixbuf.get());
    image.height = gdk_pixbuf_get_height(pixbuf.get());
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    // Rows in the pixbuf may end in padding, so they are copied one at a time to come out packed.
    // At 32 × 32 a row is 128 bytes and the image 4096, and row 2 lands at offset 256 whatever the
    // stride.
    std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.pixels.resize(row_bytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.pixels.data() + row_bytes * static_cast<std::size_t>(y),
                    pixels + static_cast<std::ptrdiff_t>(stride) * y, row_bytes);
    }
    return image;
}

std::vector<RgbaImage> load_application_icon_sizes(std::span<const int> sides) {
    std::vector<RgbaImage> images;
    for (int side : sides) {
        auto image = decode_png_icon(embedded_icon_png(), side, side);
        // One failed size drops those already decoded, so a caller gets every side, in the order
        // of `sides`, or nothing.
        if (!image) return {};
        images.push_back(std::move(*image));
    }
    return images;
}

std::optional<RgbaImage> load_default_window_icon() {
    int width = 0;
    int height = 0;
    // When the lookup fails both sides are reset to 0, and default_icon_side is left to choose
    // from that.
    if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DND, &width, &height)) width = height = 0;
    auto image = decode_png_icon(embedded_icon_png(), default_icon_side(width), default_icon_side(height));
    if (!image) {
        write_stderr_line("kestrelon: warning: no default window icon: " + image.error().text);
        return std::nullopt;
    }
    return std::move(*image);
}

}  // namespace kestrelon::platform
