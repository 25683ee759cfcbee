#include <gtest/gtest.h>

#include "platform/win32/tray_notify.h"

namespace kestrelon::platform::win32 {
namespace {

// With NOTIFYICON_VERSION_4 the taskbar shows an icon's standard tooltip only when
// NIF_SHOWTIP is set; Wine shows it either way, so this is checked on the data itself.
TEST(Win32TrayNotify, TheTooltipIsShownWithVersion4) {
    auto data = notify_icon_data(nullptr, L"Kestrelon", nullptr);
    EXPECT_EQ(data.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(data.uFlags & (NIF_TIP | NIF_SHOWTIP | NIF_MESSAGE), static_cast<UINT>(NIF_TIP | NIF_SHOWTIP | NIF_MESSAGE));
    EXPECT_EQ(data.uFlags & NIF_ICON, 0u) << "no image, no icon flag";
    EXPECT_STREQ(data.szTip, L"Kestrelon");
    EXPECT_EQ(data.uCallbackMessage, tray_callback_message);
    EXPECT_EQ(data.uID, tray_icon_id);
}

TEST(Win32TrayNotify, ALongTooltipIsCutToTheField) {
    auto data = notify_icon_data(nullptr, std::wstring(300, L'k'), nullptr);
    EXPECT_EQ(std::wstring(data.szTip), std::wstring(std::size(data.szTip) - 1, L'k'));
}

// Version 4 sends WM_RBUTTONUP and then WM_CONTEXTMENU for one right click (and only
// WM_CONTEXTMENU for the keyboard's menu key): the menu opens on the second alone.
TEST(Win32TrayNotify, EachCallbackEventOpensTheMenuAtMostOnce) {
    struct Case {
        UINT event;
        bool menu_on_left_click;
        TrayIconEvent icon_event;
        bool open_menu;
    } cases[] = {
        {WM_RBUTTONDOWN, false, TrayIconEvent::other, false},
        {WM_RBUTTONUP, false, TrayIconEvent::other, false},
        {WM_CONTEXTMENU, false, TrayIconEvent::other, true},
        {WM_LBUTTONDOWN, false, TrayIconEvent::other, false},
        {WM_LBUTTONUP, false, TrayIconEvent::left_up, false},
        {NIN_SELECT, false, TrayIconEvent::other, false},
        {NIN_KEYSELECT, false, TrayIconEvent::left_up, false},
        {WM_LBUTTONDBLCLK, false, TrayIconEvent::other, false},
        {WM_MOUSEMOVE, false, TrayIconEvent::other, false},
        {WM_LBUTTONUP, true, TrayIconEvent::left_up, true},
        {WM_RBUTTONUP, true, TrayIconEvent::other, false},
    };
    for (const auto& c : cases) {
        auto callback = read_tray_callback(c.event, c.menu_on_left_click);
        EXPECT_EQ(callback.icon_event, c.icon_event) << std::hex << c.event;
        EXPECT_EQ(callback.open_menu, c.open_menu) << std::hex << c.event << " left menu " << c.menu_on_left_click;
    }
}

}  // namespace
}  // namespace kestrelon::platform::win32
