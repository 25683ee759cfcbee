#include "platform/win32/dpi.h"

namespace kestrelon::platform::win32 {
namespace {

// Looked up by name: each exists only from some Windows version on.
template <typename F>
F system_function(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using SetContext = BOOL(WINAPI*)(HANDLE);
using SetAwareness = HRESULT(WINAPI*)(int);
using SetAware = BOOL(WINAPI*)();
using GetDpiForWindow = UINT(WINAPI*)(HWND);
using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

const HANDLE per_monitor_aware_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));  // Windows 10 1703
const HANDLE per_monitor_aware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));     // Windows 10 1607
constexpr int process_per_monitor_dpi_aware = 2;                                           // Windows 8.1

}  // namespace

void enable_dpi_awareness() {
    if (auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (set_context(per_monitor_aware_v2) || set_context(per_monitor_aware)) return;
        // Already chosen (a compatibility setting, say): that choice stands.
        if (GetLastError() == ERROR_ACCESS_DENIED) return;
    }
    if (auto set_awareness = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        HRESULT result = set_awareness(process_per_monitor_dpi_aware);
        if (SUCCEEDED(result) || result == E_ACCESSDENIED) return;
    }
    if (auto set_aware = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) set_aware();
}

UINT dpi_of(HWND window) {
    static auto for_window = system_function<GetDpiForWindow>(L"user32.dll", "GetDpiForWindow");
    if (for_window != nullptr && window != nullptr) {
        if (UINT dpi = for_window(window); dpi != 0) return dpi;
    }
    static auto for_monitor = system_function<GetDpiForMonitor>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (for_monitor != nullptr && SUCCEEDED(for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &x, &y)) &&
        x != 0) {
        return x;
    }
    HDC screen = GetDC(nullptr);
    int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

SIZE window_size_for_client(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
    RECT area{0, 0, width, height};
    static auto adjust_for_dpi = system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (adjust_for_dpi == nullptr || !adjust_for_dpi(&area, style, FALSE, ex_style, dpi)) {
        AdjustWindowRectEx(&area, style, FALSE, ex_style);
    }
    return SIZE{area.right - area.left, area.bottom - area.top};
}

}  // namespace kestrelon::platform::win32
