// The notification-area icon on Windows. A hidden window of its own receives the icon's
// callback messages; a left-button release shows the window, a right click opens the
// menu (TrackPopupMenu), and the icon is added again when Explorer restarts.

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <map>

#include "platform/win32/tray_notify.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

using win32::tray_callback_message;
using win32::tray_window_class;

constexpr UINT first_command = 1000;

class Win32TrayIcon;

class MenuCheck : public TrayCheckItem {
public:
    MenuCheck(HMENU menu, UINT command) : menu_(menu), command_(command) {}
    Result<> set_checked(bool checked) override {
        if (CheckMenuItem(menu_, command_, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) == static_cast<DWORD>(-1)) {
            return fail("the menu has no such item");
        }
        return {};
    }

private:
    HMENU menu_;
    UINT command_;
};

HICON icon_from_rgba(const RgbaImage& image) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {  // RGBA to BGRA
        out[i] = image.pixels[i + 2];
        out[i + 1] = image.pixels[i + 1];
        out[i + 2] = image.pixels[i];
        out[i + 3] = image.pixels[i + 3];
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

class Win32TrayIcon {
public:
    explicit Win32TrayIcon(const TraySpec& description) : on_icon_(description.on_icon_event), on_menu_(description.on_menu), left_menu_(description.menu_on_left_click) {}

    Result<TrayHandle> create(const TraySpec& description) {
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &Win32TrayIcon::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = tray_window_class;
        RegisterClassW(&window_class);  // a second icon reuses the class
        window_ = CreateWindowExW(0, tray_window_class, L"", 0, 0, 0, 0, 0, nullptr, nullptr, window_class.hInstance, this);
        if (window_ == nullptr) return fail(last_os_error());

        menu_ = CreatePopupMenu();
        if (menu_ == nullptr) return fail(last_os_error());
        UINT command = first_command;
        for (const auto& entry : description.menu) {
            if (entry.kind == TrayMenuEntry::Kind::separator) {
                AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED);
            if (entry.kind == TrayMenuEntry::Kind::check && entry.checked) flags |= MF_CHECKED;
            if (!AppendMenuW(menu_, flags, command, win32::widen(entry.label).c_str())) return fail(last_os_error());
            ids_[command] = entry.id;
            if (entry.kind == TrayMenuEntry::Kind::check) checks_[entry.id] = std::make_shared<MenuCheck>(menu_, command);
            ++command;
        }

        data_ = win32::notify_icon_data(window_, win32::widen(description.tooltip),
                                        description.icon ? icon_from_rgba(*description.icon) : nullptr);
        if (!add()) return fail(last_os_error());

        TrayHandle handle;
        handle.check_item = [this](const std::string& id) -> std::shared_ptr<TrayCheckItem> {
            auto it = checks_.find(id);
            return it == checks_.end() ? nullptr : it->second;
        };
        return handle;
    }

private:
    bool add() {
        if (!Shell_NotifyIconW(NIM_ADD, &data_)) return false;
        Shell_NotifyIconW(NIM_SETVERSION, &data_);
        return true;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(
                reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            if (message == tray_callback_message) {
                // Version 4: the event in lParam's low word, the icon's screen point in wParam
                // (for the keyboard's menu key too, where the pointer may be anywhere).
                return self->on_callback(LOWORD(lparam), POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)}), 0;
            }
            if (message == self->taskbar_created_ && self->taskbar_created_ != 0) return self->add(), 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void on_callback(UINT event, POINT anchor) {
        auto callback = win32::read_tray_callback(event, left_menu_);
        if (on_icon_) on_icon_(callback.icon_event);
        if (callback.open_menu) show_menu(anchor);
    }

    void show_menu(POINT anchor) {
        // The menu closes on an outside click only if our window is in the foreground.
        SetForegroundWindow(window_);
        UINT chosen = static_cast<UINT>(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, anchor.x,
                                                       anchor.y, 0, window_, nullptr));
        PostMessageW(window_, WM_NULL, 0, 0);
        auto it = ids_.find(chosen);
        if (it != ids_.end() && on_menu_) on_menu_(it->second);
    }

    std::function<void(TrayIconEvent)> on_icon_;
    std::function<void(const std::string&)> on_menu_;
    bool left_menu_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    NOTIFYICONDATAW data_{};
    UINT taskbar_created_ = 0;
    std::map<UINT, std::string> ids_;
    std::map<std::string, std::shared_ptr<MenuCheck>> checks_;
};

class Win32Tray : public Tray {
public:
    Result<TrayHandle> create(const TraySpec& description) override {
        // The icon lives until the process ends, as the shell expects.
        auto* icon = new Win32TrayIcon(description);
        auto handle = icon->create(description);
        if (!handle) delete icon;
        return handle;
    }
};

}  // namespace

std::unique_ptr<Tray> make_win32_tray() { return std::make_unique<Win32Tray>(); }

}  // namespace kestrelon::platform
