// Looks at the windows of the desktop it runs on, for tests that drive the real shell:
//   window_probe boxes                 each message box as a JSON line: title and text
//   window_probe dismiss               the same, answering each box with OK
//   window_probe info TITLE            the top-level window TITLE: visible, minimized, maximized,
//                                      outer and client size, position, and its display's work
//                                      area and bounds
//   window_probe resize TITLE W H      asks TITLE to take W × H pixels, then prints its info
//   window_probe show TITLE HOW        minimizes or restores TITLE (HOW: minimize, restore, as
//                                      the taskbar does), then prints its info
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string json_text(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
    std::string quoted = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\') quoted += '\\', quoted += c;
        else if (c == '\n') quoted += "\\n";
        else if (c == '\r') quoted += "\\r";
        else quoted += c;
    }
    return quoted + "\"";
}

bool dismiss = false;

BOOL CALLBACK each_box(HWND window, LPARAM) {
    wchar_t class_name[64];
    if (!IsWindowVisible(window) || GetClassNameW(window, class_name, 64) == 0 || wcscmp(class_name, L"#32770") != 0) {
        return TRUE;
    }
    wchar_t title[256], text[4096];
    GetWindowTextW(window, title, 256);
    // A message box's text is its static control with the id 0xFFFF.
    if (GetDlgItemTextW(window, 0xFFFF, text, 4096) == 0) text[0] = L'\0';
    std::printf("{\"title\":%s,\"text\":%s}\n", json_text(title).c_str(), json_text(text).c_str());
    if (dismiss) PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

int info(HWND window) {
    if (window == nullptr) {
        std::printf("{\"found\":false}\n");
        return 1;
    }
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const RECT& screen = monitor.rcMonitor;
    std::printf("{\"found\":true,\"visible\":%s,\"minimized\":%s,\"maximized\":%s,\"window\":[%ld,%ld],\"client\":[%ld,%ld],"
                "\"position\":[%ld,%ld],\"work\":[%ld,%ld,%ld,%ld],\"screen\":[%ld,%ld,%ld,%ld]}\n",
                IsWindowVisible(window) ? "true" : "false", IsIconic(window) ? "true" : "false",
                IsZoomed(window) ? "true" : "false", outer.right - outer.left,
                outer.bottom - outer.top, client.right, client.bottom, outer.left, outer.top, work.left, work.top,
                work.right, work.bottom, screen.left, screen.top, screen.right, screen.bottom);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Sizes in physical pixels, as the shell (per-monitor aware) sees them.
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto set = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
        set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) || set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3)));
    }
    std::wstring command = argc > 1 ? argv[1] : L"";
    int status = 0;
    if (command == L"boxes" || command == L"dismiss") {
        dismiss = command == L"dismiss";
        EnumWindows(each_box, 0);
    } else if (command == L"info" && argc == 3) {
        status = info(FindWindowW(nullptr, argv[2]));
    } else if (command == L"resize" && argc == 5) {
        HWND window = FindWindowW(nullptr, argv[2]);
        if (window != nullptr) {
            SetWindowPos(window, nullptr, 0, 0, _wtoi(argv[3]), _wtoi(argv[4]), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        status = info(window);
    } else if (command == L"show" && argc == 4) {
        HWND window = FindWindowW(nullptr, argv[2]);
        std::wstring how = argv[3];
        if (window != nullptr) ShowWindow(window, how == L"minimize" ? SW_MINIMIZE : SW_RESTORE);
        status = info(window);
    } else {
        status = 2;
    }
    std::fflush(stdout);
    return status;
}
