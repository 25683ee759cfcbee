#pragma once
// What the tray tells the taskbar about its icon, and how it reads the taskbar's
// callback messages (NOTIFYICON_VERSION_4: the event in the low word of lParam).

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/tray.h"

namespace kestrelon::platform::win32 {

// The icon's hidden window: its class, the message the taskbar sends it and the icon's
// id under it. A test that plays the taskbar's part uses the same values.
inline constexpr wchar_t tray_window_class[] = L"KestrelonTray";
inline constexpr UINT tray_callback_message = WM_APP + 1;
inline constexpr UINT tray_icon_id = 1;

// The data for NIM_ADD, NIM_SETVERSION and a re-add after the taskbar restarts. A tooltip
// longer than the field is cut.
NOTIFYICONDATAW notify_icon_data(HWND window, const std::wstring& tooltip, HICON icon);

// What one callback event means: the event the shell's handler gets and whether the
// tray's own menu opens.
struct TrayCallback {
    TrayIconEvent icon_event = TrayIconEvent::other;
    bool open_menu = false;
};
TrayCallback read_tray_callback(UINT event, bool menu_on_left_click);

}  // namespace kestrelon::platform::win32
