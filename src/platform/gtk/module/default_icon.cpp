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

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

std::string take_message(GError* error, const char* otherwise) {
    if (error == nullptr) return otherwise;
    std::string message = error->message;
    g_error_free(error);
    return message;
}

// `png` decoded, at width × height when both are above 0, as 8-bit RGBA.
Result<GObjectPtr<GdkPixbuf>> decode_pixbuf(std::span<const unsigned char> png, int width, int height) {
    GError* error = nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &error));
    if (!loader) return fail(take_message(error, "no PNG loader"));
    if (width > 0 && height > 0) gdk_pixbuf_loader_set_size(loader.get(), width, height);
    bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
    // Closing is needed in every case: an open loader warns when it is finalised.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (!written || !closed) return fail(take_message(error, "unreadable icon image"));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (decoded == nullptr) return fail("unreadable icon image");
    // Always 8-bit RGBA from here, whatever the PNG held.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) return fail("unreadable icon image");
    return pixbuf;
}

RgbaImage rgba_of(GdkPixbuf* pixbuf) {
    RgbaImage image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.pixels.resize(row_bytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.pixels.data() + row_bytes * static_cast<std::size_t>(y),
                    pixels + static_cast<std::ptrdiff_t>(stride) * y, row_bytes);
    }
    return image;
}

}  // namespace

Result<RgbaImage> decode_png_icon(std::span<const unsigned char> png, int width, int height) {
    auto pixbuf = decode_pixbuf(png, width, height);
    if (!pixbuf) return fail(pixbuf.error());
    return rgba_of(pixbuf->get());
}

std::vector<RgbaImage> load_application_icon_sizes(std::span<const int> sides) {
    // Decoded once at full size and scaled down to each side: half the time of a
    // decode per side, with the same filter the loader scales with.
    auto source = decode_pixbuf(embedded_icon_png(), 0, 0);
    if (!source) return {};
    std::vector<RgbaImage> images;
    for (int side : sides) {
        GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(source->get(), side, side, GDK_INTERP_BILINEAR));
        if (!scaled) return {};
        images.push_back(rgba_of(scaled.get()));
    }
    return images;
}

std::optional<RgbaImage> load_default_window_icon() {
    int width = 0;
    int height = 0;
    if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DND, &width, &height)) width = height = 0;
    auto image = decode_png_icon(embedded_icon_png(), default_icon_side(width), default_icon_side(height));
    if (!image) {
        write_stderr_line("kestrelon: warning: no default window icon: " + image.error().text);
        return std::nullopt;
    }
    return std::move(*image);
}

}  // namespace kestrelon::platform
