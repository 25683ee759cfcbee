// The icon files in the source tree and the default window icon built from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "config/embedded_assets.h"
#include "config/icon_size.h"
#include "platform/default_icon.h"
#ifndef _WIN32
#include "platform/gtk/png_icon.h"
#endif

namespace kestrelon {
namespace {

std::string icon_file(const std::string& name) {
    std::ifstream in(std::string(KESTRELON_SOURCE_DIR) + "/icons/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

const std::string png_signature = "\x89PNG\r\n\x1a\n";

TEST(DefaultIconSize, BelowOneBecomes32) {
    EXPECT_EQ(default_icon_side(0), 32);
    EXPECT_EQ(default_icon_side(-1), 32);
    EXPECT_EQ(default_icon_side(1), 1);
    EXPECT_EQ(default_icon_side(48), 48);
}

TEST(IconFiles, IcoHoldsSevenPngImagesOf32Bits) {
    std::string ico = icon_file("icon.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(le(ico, 0, 2), 0u);  // reserved
    EXPECT_EQ(le(ico, 2, 2), 1u);  // an icon, not a cursor
    ASSERT_EQ(le(ico, 4, 2), 7u);
    const std::uint32_t sides[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(sides[i]);
        std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        std::uint32_t listed = le(ico, entry, 1) == 0 ? 256 : le(ico, entry, 1);
        EXPECT_EQ(listed, sides[i]);
        EXPECT_EQ(le(ico, entry + 6, 2), 32u);  // bits per pixel
        std::uint32_t size = le(ico, entry + 8, 4);
        std::uint32_t offset = le(ico, entry + 12, 4);
        ASSERT_LE(std::uint64_t{offset} + size, ico.size());
        std::string image = ico.substr(offset, size);
        ASSERT_TRUE(image.starts_with(png_signature));
        EXPECT_EQ(be32(image, 16), sides[i]);  // IHDR width
        EXPECT_EQ(be32(image, 20), sides[i]);  // IHDR height
        EXPECT_EQ(image[24], 8);  // 8 bits per channel
        EXPECT_EQ(image[25], 6);  // RGBA
    }
}

TEST(IconFiles, EmbeddedIconIsIconPng) {
    std::string png = icon_file("icon.png");
    ASSERT_TRUE(png.starts_with(png_signature));
    auto embedded = embedded_icon_png();
    EXPECT_EQ(std::string(embedded.begin(), embedded.end()), png);
}

#ifndef _WIN32
struct Pixel {
    int r, g, b, a;
};
Pixel at(const platform::RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(DefaultIcon, DecodesToTheArtAtTheRequestedSize) {
    auto image = platform::decode_png_icon(embedded_icon_png(), 32, 32);
    ASSERT_TRUE(image) << image.error().text;
    ASSERT_EQ(image->width, 32);
    ASSERT_EQ(image->height, 32);
    ASSERT_EQ(image->pixels.size(), 32u * 32u * 4u);
    EXPECT_EQ(at(*image, 0, 0).a, 0);  // the transparent margin at the rounded corner
    Pixel centre = at(*image, 16, 16);  // the light square inside the inner ring
    EXPECT_EQ(centre.a, 255);
    EXPECT_NEAR(centre.r, 0xd3, 24);
    EXPECT_NEAR(centre.g, 0xea, 24);
    Pixel ring = at(*image, 16 + 7, 16);  // on the outer ring
    EXPECT_LT(ring.g, 0x90);
    EXPECT_EQ(ring.a, 255);
    Pixel side = at(*image, 2, 16);  // the square's light edge, right of the margin
    EXPECT_EQ(side.a, 255);
    EXPECT_NEAR(side.g, 0xea, 24);
}

TEST(DefaultIcon, AnUnreadableImageIsAnErrorNotACrash) {
    const unsigned char garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    auto image = platform::decode_png_icon(garbage, 32, 32);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().text.empty());
}

TEST(DefaultIcon, LoadsAtTheStandardSize) {
    auto icon = platform::load_default_window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
}
#endif

}  // namespace
}  // namespace kestrelon
