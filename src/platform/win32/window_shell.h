#pragma once
// The window shell on Windows: a message loop on the main thread, a message-only window
// that runs posted tasks, and WebView2 windows.

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/webview2_interfaces.h"
#include "platform/win32/webview_window.h"
#include "platform/window_shell.h"

namespace kestrelon::platform::win32 {

class Win32WindowShell : public WindowShell {
public:
    ~Win32WindowShell() override;

    void post(std::function<void()> task) override;
    void exit(int code) override;
    bool on_ui_thread() const override { return GetCurrentThreadId() == ui_thread_; }
    Window* window(std::string_view label) override;
    Result<Window*> create_window(const WindowOptions& options) override;
    void pre_exit_cleanup() override;

    Result<> create_context(const ShellContextSpec& spec) override;
    Result<> build() override;
    int run(std::function<void()> setup, WindowEventHandler on_window_event) override;

    const ShellContextSpec& spec() const { return spec_; }
    void dispatch_event(Window& window, WindowEvent& event);
    void forget(WebViewWindow* window);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void drain();
    Result<> start_environment();

    ShellContextSpec spec_;
    DWORD ui_thread_ = GetCurrentThreadId();
    HWND dispatcher_ = nullptr;
    HMODULE loader_ = nullptr;
    wv2::ICoreWebView2Environment* environment_ = nullptr;
    bool environment_started_ = false;
    WindowEventHandler on_window_event_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::map<std::string, std::unique_ptr<WebViewWindow>, std::less<>> windows_;
};

}  // namespace kestrelon::platform::win32
