// Plays the taskbar's part against a running tray (tests/win32/tray.test.sh): sends its
// callback events, removes its icon as a restarting taskbar loses it, broadcasts
// "TaskbarCreated", and tells whether a popup menu is open and where. It must run on the
// tray's desktop. Writes one line to the output file.
// Usage: tray_poke.exe <output file>
//          post-rbuttonup|post-contextmenu|remove|taskbar-created|menu|menu-position
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

#include "platform/win32/tray_notify.h"

using namespace kestrelon::platform::win32;

namespace {

constexpr int anchor_x = 600, anchor_y = 350;

std::string poke(const std::wstring& what) {
    if (what == L"taskbar-created") {
        UINT message = RegisterWindowMessageW(L"TaskbarCreated");
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) ? "broadcast"
                                                                                                     : "not broadcast";
    }
    if (what == L"menu" || what == L"menu-position") {
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (menu == nullptr || !IsWindowVisible(menu)) return "no menu";
        RECT rect{};
        GetWindowRect(menu, &rect);
        return what == L"menu" ? "menu open" : std::to_string(rect.left) + "," + std::to_string(rect.top);
    }
    HWND tray = FindWindowW(tray_window_class, nullptr);
    if (tray == nullptr) return "no tray window";
    if (what == L"remove") {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = tray;
        data.uID = tray_icon_id;
        return Shell_NotifyIconW(NIM_DELETE, &data) ? "removed" : "not removed";
    }
    UINT event = what == L"post-rbuttonup" ? WM_RBUTTONUP : what == L"post-contextmenu" ? WM_CONTEXTMENU : 0;
    if (event == 0) return "unknown request";
    // As the taskbar sends it with version 4: the anchor point in wParam (here a fixed
    // one, away from the pointer), the event and the icon's id in lParam.
    return PostMessageW(tray, tray_callback_message, MAKEWPARAM(anchor_x, anchor_y), MAKELPARAM(event, tray_icon_id))
               ? "posted"
               : "not posted";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    std::ofstream(argv[1]) << poke(argv[2]) << '\n';
    return 0;
}
