#pragma once
// A frameless top-level window hosting a WebView2 view. UI thread only.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/webview2_interfaces.h"
#include "platform/window_shell.h"

namespace kestrelon::platform::win32 {

class Win32WindowShell;

class WebViewWindow : public Window {
public:
    WebViewWindow(Win32WindowShell& shell, WindowOptions options);
    ~WebViewWindow() override;

    // Creates the native window and starts creating its view.
    Result<> create(wv2::ICoreWebView2Environment* environment);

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
    void on_bridge_message(const std::string& page, const std::string& json);
    void reply(long long id, bool ok, const std::string& value_json);
    void resize_view();
    int scale(int logical) const;

    Win32WindowShell& shell_;
    WindowOptions options_;
    HWND window_ = nullptr;
    HBRUSH background_ = nullptr;
    wv2::ICoreWebView2Environment* environment_ = nullptr;
    wv2::ICoreWebView2Controller* controller_ = nullptr;
    wv2::ICoreWebView2* view_ = nullptr;
    std::optional<std::string> pending_url_;
    std::string current_url_;
    // Set for good by lock_to_shell_page: only the shell's own origin loads (every other
    // request is answered here, never sent), and no bridge call runs.
    bool locked_ = false;
    std::string shell_page_;
};

}  // namespace kestrelon::platform::win32
