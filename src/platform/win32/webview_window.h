#pragma once
// A frameless top-level window hosting a WebView2 view. UI thread only.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/com_callback.h"
#include "platform/win32/webview2_interfaces.h"
#include "platform/window_shell.h"
#include "window/bridge.h"
#include "window/page_recovery.h"

namespace kestrelon::platform::win32 {

class Win32WindowShell;

class WebViewWindow : public Window {
public:
    // `bridge_token` is the secret of this window's page bridge (window::make_bridge_token).
    WebViewWindow(Win32WindowShell& shell, WindowOptions options, std::string bridge_token);
    ~WebViewWindow() override;
    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;

    // The native window, sized for the display it opens on.
    Result<> create_native();
    // Starts creating the view; its outcome arrives later on this thread.
    void attach(wv2::ICoreWebView2Environment* environment);
    // The view cannot be created: told once, to the window's creation-failure handler.
    void fail_creation(const Error& error);

    const std::string& label() const override { return options_.label; }
    Result<> show() override;
    Result<> hide() override;
    Result<> unminimize() override;
    Result<> focus() override;
    Result<> set_title(const std::string& title) override;
    Result<> navigate(const std::string& url) override;
    std::string url() const override;
    bool is_visible() const override;
    Result<> request_close() override;
    Result<> minimize() override;
    Result<> toggle_maximize() override;
    bool is_maximized() const override;
    Result<> start_dragging() override;
    Result<> set_background_color(Rgba color) override;
    Result<> set_theme(Theme theme) override;
    Result<> lock_to_shell_page(std::string document) override;

    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void on_view_ready(wv2::ICoreWebView2Controller* controller);
    void listen_to_view();
    // Puts one request of the page to the window's navigation handler; true allows it.
    bool allows(const std::string& address, bool user_initiated, bool new_window) const;
    void on_process_failed(int kind);
    void serve_shell_origin(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
    void on_bridge_message(const std::string& page, const std::string& json);
    void resize_view();
    void show_view(bool visible);
    void move_focus_into_view();
    // Tells the page of a change of size or of the maximised state, once each.
    void report_size(WPARAM kind);
    void emit(std::string_view event, const Json& payload);
    // Removes every event handler and closes the view; the runtime lets go of them all.
    void release_view();
    SIZE outer_size(int logical_width, int logical_height) const;

    Win32WindowShell& shell_;
    WindowOptions options_;
    DWORD style_ = 0;
    DWORD ex_style_ = 0;
    HWND window_ = nullptr;
    HBRUSH background_ = nullptr;
    ComRef<wv2::ICoreWebView2Environment> environment_;
    ComRef<wv2::ICoreWebView2Controller> controller_;
    ComRef<wv2::ICoreWebView2> view_;
    // How each registered event handler is removed again.
    std::vector<std::function<void()>> unsubscribe_;
    // Handlers that the runtime may call after the window went check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<std::string> pending_url_;
    // The address the shell last asked for, which url() gives while there is no view and a
    // recovery loads again when the view never showed a page of its own.
    std::string home_url_;
    bool creation_failed_ = false;
    window::PageRecovery recovery_;
    window::Bridge bridge_;
    // What the page was last told of the window.
    SIZE last_logical_size_{};
    bool last_maximized_ = false;
    // Set for good by lock_to_shell_page: only the shell's own origin loads (every other
    // request is answered here, never sent), and no bridge call runs.
    bool locked_ = false;
    std::string shell_page_;
};

}  // namespace kestrelon::platform::win32
