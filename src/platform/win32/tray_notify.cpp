#include "platform/win32/tray_notify.h"

#include <algorithm>

namespace kestrelon::platform::win32 {

NOTIFYICONDATAW notify_icon_data(HWND window, const std::wstring& tooltip, HICON icon) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = tray_icon_id;
    // Version 4 hides the standard tooltip unless NIF_SHOWTIP asks for it.
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon != nullptr ? NIF_ICON : 0);
    data.uCallbackMessage = tray_callback_message;
    data.hIcon = icon;
    auto length = std::min(tooltip.size(), std::size(data.szTip) - 1);
    std::copy_n(tooltip.begin(), length, data.szTip);
    data.uVersion = NOTIFYICON_VERSION_4;
    return data;
}

TrayCallback read_tray_callback(UINT event, bool menu_on_left_click) {
    // A click brings both WM_LBUTTONUP and NIN_SELECT; one release is one event.
    bool left_up = event == WM_LBUTTONUP || event == NIN_KEYSELECT;
    TrayCallback callback;
    callback.icon_event = left_up ? TrayIconEvent::left_up : TrayIconEvent::other;
    // One right click sends WM_RBUTTONUP and then WM_CONTEXTMENU (the menu key only the
    // latter): opening on both would show the menu twice.
    callback.open_menu = event == WM_CONTEXTMENU || (menu_on_left_click && left_up);
    return callback;
}

}  // namespace kestrelon::platform::win32
