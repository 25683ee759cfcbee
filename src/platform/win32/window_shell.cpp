#include "platform/win32/window_shell.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cassert>

#include "platform/win32/dpi.h"
#include "platform/win32/hresult_error.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform::win32 {
namespace {

constexpr UINT run_tasks = WM_APP + 10;
constexpr UINT quit_with_code = WM_APP + 11;

std::wstring user_data_folder(const std::string& identifier) {
    PWSTR local = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
        folder = std::wstring(local) + L"\\" + widen(identifier) + L"\\WebView2";
    }
    CoTaskMemFree(local);
    return folder;
}

}  // namespace

Win32WindowShell::~Win32WindowShell() = default;

Result<> Win32WindowShell::create_context(const ShellContextSpec& description) {
    // Runs on the context thread: only data here, every window object belongs to the UI thread.
    description_ = description;
    return {};
}

Result<> Win32WindowShell::build() {
    ui_thread_ = GetCurrentThreadId();
    enable_dpi_awareness();  // before the first window of the process
    WNDCLASSW dispatcher_class{};
    dispatcher_class.lpfnWndProc = &Win32WindowShell::procedure;
    dispatcher_class.hInstance = GetModuleHandleW(nullptr);
    dispatcher_class.lpszClassName = L"KestrelonDispatcher";
    RegisterClassW(&dispatcher_class);
    dispatcher_ = CreateWindowExW(0, L"KestrelonDispatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  dispatcher_class.hInstance, this);
    if (dispatcher_ == nullptr) return fail(last_os_error());

    // The views' runtime lives in a single-threaded apartment on this thread.
    if (HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(result)) {
        return fail("COM could not be started on the window thread: " + hresult_error(result).text);
    }
    return {};
}

// The view's runtime is looked for only when a window needs it (or the start asks for
// it early), so a start that opens no window (the "--quit" hand-over) works without it.
Result<> Win32WindowShell::start_environment() {
    assert(on_ui_thread());
    if (environment_error_) return fail(*environment_error_);
    if (environment_started_) return {};
    auto runtime = find_webview2_runtime(this_machine());
    if (!runtime) return fail(runtime.error());
    auto handler = make_callback<HRESULT, wv2::ICoreWebView2Environment*>(
        [this](HRESULT status, wv2::ICoreWebView2Environment* environment) {
            on_environment(status, environment);
            return S_OK;
        });
    if (auto started = start_webview2_environment(*runtime, user_data_folder(description_.identifier), handler.get());
        !started) {
        return fail(started.error());
    }
    environment_started_ = true;
    return {};
}

void Win32WindowShell::prepare_first_window() { (void)start_environment(); }

void Win32WindowShell::on_environment(HRESULT status, wv2::ICoreWebView2Environment* environment) {
    if (FAILED(status) || environment == nullptr) {
        environment_error_ = Error{"The WebView2 environment could not be created: " +
                                   hresult_error(FAILED(status) ? status : E_POINTER).text};
        for (auto& [label, window] : windows_) window->fail_creation(*environment_error_);
        return;
    }
    environment->AddRef();
    environment_.reset(environment);
    for (auto& [label, window] : windows_) window->attach(environment_.get());
}

int Win32WindowShell::run(std::function<void()> setup, WindowEventHandler on_window_event) {
    on_window_event_ = std::move(on_window_event);
    post(std::move(setup));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    close_windows();
    return static_cast<int>(message.wParam);
}

// At the loop's end, while this thread and its apartment still run: every view lets go
// of its handlers and closes, then the environment goes.
void Win32WindowShell::close_windows() {
    while (!windows_.empty()) {
        HWND handle = windows_.begin()->second->handle();
        if (handle != nullptr && IsWindow(handle)) {
            DestroyWindow(handle);  // the window forgets itself on its way out
        } else {
            windows_.erase(windows_.begin());
        }
    }
    environment_.reset();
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

Window* Win32WindowShell::window(std::string_view label) { return find(label); }

WebViewWindow* Win32WindowShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<Window*> Win32WindowShell::create_window(const WindowOptions& options) {
    assert(on_ui_thread());
    if (windows_.contains(options.label)) return fail("a window with the label \"" + options.label + "\" already exists");
    if (auto started = start_environment(); !started) return fail(started.error());
    auto token = window::make_bridge_token();
    if (!token) return fail(token.error());
    auto window = std::make_unique<WebViewWindow>(*this, options, std::move(*token));
    if (auto created = window->create_native(); !created) return fail(created.error());
    auto* raw = window.get();
    windows_[options.label] = std::move(window);
    // The view comes when the environment is ready, which may be now or later.
    if (environment_) raw->attach(environment_.get());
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
