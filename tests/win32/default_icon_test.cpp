#include <gtest/gtest.h>
#include <windows.h>

#include "platform/default_icon.h"

namespace kestrelon::platform {
namespace {

// This test binary carries the shell's resource script, so icon group 32512 is its own.
TEST(Win32DefaultIcon, LoadsGroup32512AtTheStandardSize) {
    auto icon = load_default_window_icon();
    ASSERT_TRUE(icon.has_value());
    int side = GetSystemMetrics(SM_CXICON) < 1 ? 32 : GetSystemMetrics(SM_CXICON);
    EXPECT_EQ(icon->width, side);
    EXPECT_EQ(icon->height, side);
    ASSERT_EQ(icon->pixels.size(), static_cast<size_t>(side * side * 4));
    auto alpha = [&](int x, int y) { return icon->pixels[(static_cast<size_t>(y) * side + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << "the corner lies in the transparent margin";
    EXPECT_EQ(alpha(side / 2, side / 2), 255) << "the middle is painted";
}

}  // namespace
}  // namespace kestrelon::platform
