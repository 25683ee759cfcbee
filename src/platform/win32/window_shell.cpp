#include "platform/win32/window_shell.h"

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/com_callback.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform::win32 {
namespace {

constexpr UINT run_tasks = WM_APP + 10;
constexpr UINT quit_with_code = WM_APP + 11;


}  // namespace

Win32WindowShell::~Win32WindowShell() {
    if (environment_ != nullptr) environment_->Release();
}

Result<> Win32WindowShell::create_context(const ShellContextSpec& description) {
    // Runs on the context thread: only data here, every window object belongs to the UI thread.
    description_ = description;
    return {};
}

Result<> Win32WindowShell::build() {
    ui_thread_ = GetCurrentThreadId();
    WNDCLASSW dispatcher_class{};
    dispatcher_class.lpfnWndProc = &Win32WindowShell::procedure;
    dispatcher_class.hInstance = GetModuleHandleW(nullptr);
    dispatcher_class.lpszClassName = L"KestrelonDispatcher";
    RegisterClassW(&dispatcher_class);
    dispatcher_ = CreateWindowExW(0, L"KestrelonDispatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  dispatcher_class.hInstance, this);
    if (dispatcher_ == nullptr) return fail(last_os_error());

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return {};
}

// The view's runtime is looked for only when the first window needs it, so a start
// that opens no window (the "--quit" hand-over) works without it.
Result<> Win32WindowShell::start_environment() {
    if (environment_started_) return {};
    auto runtime = find_webview2_runtime(this_machine());
    if (!runtime) return fail(runtime.error());
    PWSTR local = nullptr;
    std::wstring data_folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
        data_folder = std::wstring(local) + L"\\" + widen(description_.identifier) + L"\\WebView2";
    }
    CoTaskMemFree(local);
    auto started = start_webview2_environment(*runtime, data_folder,
                                make_callback<HRESULT, wv2::ICoreWebView2Environment*>(
                                    [this](HRESULT status, wv2::ICoreWebView2Environment* environment) {
                                        if (SUCCEEDED(status) && environment != nullptr) {
                                            environment->AddRef();
                                            environment_ = environment;
                                            for (auto& [label, window] : windows_) window->create(environment_);
                                        }
                                        return S_OK;
                                    }));
    if (!started) return fail(started.error());
    environment_started_ = true;
    return {};
}

int Win32WindowShell::run(std::function<void()> setup, WindowEventHandler on_window_event) {
    on_window_event_ = std::move(on_window_event);
    post(std::move(setup));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void Win32WindowShell::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Before build() there is no window yet; build's loop drains what waits.
    if (dispatcher_ != nullptr) PostMessageW(dispatcher_, run_tasks, 0, 0);
}

void Win32WindowShell::exit(int code) {
    if (dispatcher_ != nullptr) PostMessageW(dispatcher_, quit_with_code, static_cast<WPARAM>(code), 0);
}

void Win32WindowShell::drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

LRESULT CALLBACK Win32WindowShell::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32WindowShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == run_tasks) return self->drain(), 0;
    if (self != nullptr && message == quit_with_code) return PostQuitMessage(static_cast<int>(wparam)), 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

Window* Win32WindowShell::window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<Window*> Win32WindowShell::create_window(const WindowOptions& options) {
    if (auto started = start_environment(); !started) return fail(started.error());
    auto window = std::make_unique<WebViewWindow>(*this, options);
    if (auto created = window->create(environment_); !created) return fail(created.error());
    auto* raw = window.get();
    windows_[options.label] = std::move(window);
    return raw;
}

void Win32WindowShell::pre_exit_cleanup() {
    for (auto& [label, window] : windows_) ShowWindowAsync(window->handle(), SW_HIDE);
}

void Win32WindowShell::dispatch_event(Window& window, WindowEvent& event) {
    if (on_window_event_) on_window_event_(window, event);
}

void Win32WindowShell::forget(WebViewWindow* window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second.get() == window) {
            it->second.release();  // the window is being destroyed by its own procedure
            windows_.erase(it);
            return;
        }
    }
}

}  // namespace kestrelon::platform::win32

namespace kestrelon::platform {
std::unique_ptr<WindowShell> make_win32_window_shell() { return std::make_unique<win32::Win32WindowShell>(); }
}  // namespace kestrelon::platform
