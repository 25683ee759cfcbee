// Message boxes on Windows. A box that nobody waits for gets a thread of its own, so the
// caller (often a worker) never waits and several boxes can be open at once; when no
// thread can be started, the UI thread shows it, its loop running on inside the box.

#include <windows.h>

#include <cassert>
#include <utility>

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
    Win32Dialogs(Application* shell, ThreadStart start_thread)
        : shell_(shell), start_thread_(start_thread ? std::move(start_thread) : ThreadStart(start_detached_thread)) {}

    void show(const MessageBox& box) override {
        auto open = [text = win32::widen(box.text), title = win32::widen(box.title), style = style_of(box)] {
            MessageBoxW(nullptr, text.c_str(), title.c_str(), style);
        };
        if (start_thread_(open)) return;
        if (shell_ != nullptr) shell_->post(std::move(open));
    }

    bool ask(const MessageBox& box) override {
        // As on every platform: never on the UI thread (see Dialogs::ask).
        bool on_ui_thread = shell_ != nullptr && shell_->on_ui_thread();
        assert(!on_ui_thread);
        if (on_ui_thread) return false;
        return MessageBoxW(nullptr, win32::widen(box.text).c_str(), win32::widen(box.title).c_str(), style_of(box)) == IDOK;
    }

private:
    Application* shell_;
    ThreadStart start_thread_;
};

}  // namespace

std::unique_ptr<Dialogs> make_win32_dialogs(Application* shell, ThreadStart start_thread) {
    return std::make_unique<Win32Dialogs>(shell, std::move(start_thread));
}

}  // namespace kestrelon::platform
