// The default window icon on Windows: the executable's icon group 32512 at the system's
// standard icon size, converted to RGBA for the tray.

#include <windows.h>

#include "config/icon_size.h"
#include "platform/default_icon.h"
#include "platform/native.h"

namespace kestrelon::platform {
namespace {

std::optional<RgbaImage> to_rgba(HICON icon, int side) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return std::nullopt;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = side;
    format.bmiHeader.biHeight = -side;  // top-down rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    RgbaImage image{side, side, std::vector<std::uint8_t>(static_cast<size_t>(side) * side * 4)};
    HDC screen = GetDC(nullptr);
    int rows = info.hbmColor != nullptr ? GetDIBits(screen, info.hbmColor, 0, side, image.pixels.data(), &format, DIB_RGB_COLORS) : 0;
    ReleaseDC(nullptr, screen);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (rows != side) return std::nullopt;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);  // BGRA to RGBA
    return image;
}

}  // namespace

std::optional<RgbaImage> load_default_window_icon() {
    int side = default_icon_side(GetSystemMetrics(SM_CXICON));
    // LoadIconWithScaleDown picks and scales the nearest image of the group; it is
    // missing from mingw-w64's import library, so it is looked up at run time.
    using LoadIconWithScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    auto scale_down = controls == nullptr ? nullptr
                                          : reinterpret_cast<LoadIconWithScaleDownFn>(reinterpret_cast<void (*)()>(
                                                GetProcAddress(controls, "LoadIconWithScaleDown")));
    HICON icon = nullptr;
    if (scale_down == nullptr ||
        FAILED(scale_down(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), side, side, &icon))) {
        icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, side, side, 0));
    }
    if (icon == nullptr) {
        write_stderr_line("warning: the application icon could not be loaded; going on without it");
        return std::nullopt;
    }
    auto image = to_rgba(icon, side);
    DestroyIcon(icon);
    if (!image) write_stderr_line("warning: the application icon could not be read; going on without it");
    return image;
}

}  // namespace kestrelon::platform
