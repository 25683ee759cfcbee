// Message boxes on Windows. A box that nobody waits for gets a thread of its own, so the
// caller (often a worker) never waits and several boxes can be open at once; when no
// thread can be started, the UI thread shows it, its loop running on inside the box. A
// question runs on the thread that waits for it, owned by its window when that is shown.

#include <windows.h>

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>
#include <vector>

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

// The message box on `thread`, if it shows one.
BOOL CALLBACK raise_box(HWND window, LPARAM) {
    wchar_t class_name[16];
    if (IsWindowVisible(window) && GetClassNameW(window, class_name, 16) > 0 && wcscmp(class_name, L"#32770") == 0) {
        SetForegroundWindow(window);
        BringWindowToTop(window);
    }
    return TRUE;
}

class Win32Dialogs : public Dialogs {
public:
    Win32Dialogs(Application* shell, ThreadStart start_thread, OwnerWindows owners)
        : shell_(shell),
          start_thread_(start_thread ? std::move(start_thread) : ThreadStart(start_detached_thread)),
          owners_(std::move(owners)) {}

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
        HWND owner = nullptr;
        if (!box.owner.empty() && owners_) owner = static_cast<HWND>(owners_(box.owner));
        if (owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
        DWORD thread = GetCurrentThreadId();
        {
            std::lock_guard lock(mutex_);
            asking_.push_back(thread);
        }
        // An owned box stays above its owner, which it keeps from input until answered.
        bool ok = MessageBoxW(owner, win32::widen(box.text).c_str(), win32::widen(box.title).c_str(), style_of(box)) == IDOK;
        std::lock_guard lock(mutex_);
        asking_.erase(std::find(asking_.begin(), asking_.end(), thread));
        return ok;
    }

    void raise_questions() override {
        std::lock_guard lock(mutex_);
        for (DWORD thread : asking_) EnumThreadWindows(thread, raise_box, 0);
    }

private:
    Application* shell_;
    ThreadStart start_thread_;
    OwnerWindows owners_;
    std::mutex mutex_;
    std::vector<DWORD> asking_;  // the threads whose question is up
};

}  // namespace

std::unique_ptr<Dialogs> make_win32_dialogs(Application* shell, ThreadStart start_thread, OwnerWindows owners) {
    return std::make_unique<Win32Dialogs>(shell, std::move(start_thread), std::move(owners));
}

}  // namespace kestrelon::platform
