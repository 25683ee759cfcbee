#pragma once
// The window shell on Windows: a message loop on the main thread, a message-only window
// that runs posted tasks, and WebView2 windows.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win32/com_callback.h"
#include "platform/win32/webview2_interfaces.h"
#include "platform/win32/webview_window.h"
#include "platform/window_shell.h"

namespace kestrelon::platform::win32 {

class Win32WindowShell : public WindowShell {
public:
    ~Win32WindowShell() override;

    void post(std::function<void()> task) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void exit(int code) override;
    bool on_ui_thread() const override { return GetCurrentThreadId() == ui_thread_; }
    Window* window(std::string_view label) override;
    Result<Window*> create_window(const WindowOptions& options) override;
    void pre_exit_cleanup() override;

    Result<> create_context(const ShellContextSpec& description) override;
    Result<> build() override;
    // Starts the views' environment (the runtime's browser process), which a failure
    // leaves for the first window to find again and report.
    void prepare_first_window() override;
    int run(std::function<void()> setup, WindowEventHandler on_window_event) override;
    // Heard through a hidden top-level window of its own, since broadcasts never reach
    // the message-only dispatcher.
    void set_end_request_handler(std::function<void()> handler) override { on_end_request_ = std::move(handler); }

    // Finds the runtime and starts creating the views' environment, once; windows made
    // meanwhile get their views when it is ready. A step of its own, so it can begin
    // before the first window is asked for. UI thread only.
    Result<> start_environment();

    // The native window of the window `label`, from any thread (asked of the UI thread,
    // which owns the windows, for at most 2 s); null when there is none.
    HWND native_window(const std::string& label);

    const ShellContextSpec& description() const { return description_; }
    WebViewWindow* find(std::string_view label);
    void dispatch_event(Window& window, WindowEvent& event);
    void forget(WebViewWindow* window);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK session_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void end_session();
    void run_timer(UINT_PTR id);
    void drain();
    void on_environment(HRESULT status, wv2::ICoreWebView2Environment* environment);
    void close_windows();

    ShellContextSpec description_;
    DWORD ui_thread_ = GetCurrentThreadId();
    HWND dispatcher_ = nullptr;
    HWND session_window_ = nullptr;
    std::function<void()> on_end_request_;
    std::atomic<bool> exit_requested_{false};
    UINT_PTR next_timer_ = 1;                                  // UI thread only
    std::map<UINT_PTR, std::function<void()>> timers_;         // UI thread only
    ComRef<wv2::ICoreWebView2Environment> environment_;
    bool environment_started_ = false;
    std::optional<Error> environment_error_;  // the environment's creation failed, later
    WindowEventHandler on_window_event_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::map<std::string, std::unique_ptr<WebViewWindow>, std::less<>> windows_;
};

}  // namespace kestrelon::platform::win32
