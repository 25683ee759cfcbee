// Message boxes on Windows. A box that nobody waits for gets a thread of its own, so the
// caller (often a worker) never waits and several boxes can be open at once.

#include <windows.h>

#include <thread>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

UINT style_of(const MessageBox& box) {
    UINT style = MB_SETFOREGROUND | MB_TOPMOST;
    style |= box.kind == MessageBox::Kind::error ? MB_ICONERROR : MB_ICONINFORMATION;
    style |= box.buttons == MessageBox::Buttons::ok_cancel ? MB_OKCANCEL : MB_OK;
    return style;
}

class Win32Dialogs : public Dialogs {
public:
    void show(const MessageBox& box) override {
        std::thread([text = win32::widen(box.text), title = win32::widen(box.title), style = style_of(box)] {
            MessageBoxW(nullptr, text.c_str(), title.c_str(), style);
        }).detach();
    }

    bool ask(const MessageBox& box) override {
        return MessageBoxW(nullptr, win32::widen(box.text).c_str(), win32::widen(box.title).c_str(), style_of(box)) == IDOK;
    }
};

}  // namespace

std::unique_ptr<Dialogs> make_win32_dialogs() { return std::make_unique<Win32Dialogs>(); }

}  // namespace kestrelon::platform
