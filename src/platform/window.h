#pragma once
// A webview window. Every method runs on the UI thread; other threads post to it
// through Application::post.

#include <cstdint>
#include <functional>
#include <string>

#include "support/result.h"

namespace kestrelon::platform {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class Theme { light, dark, system };

// Something a page asked of the window: to load an address (in the window or one of its
// frames), or to open a second window, which is never made.
struct NavigationRequest {
    std::string url;
    bool user_gesture = false;  // the user's own click or key led to it
    bool new_window = false;
    bool locked = false;  // the window shows the shell's own page for good (lock_to_shell_page)
};

struct WindowOptions {
    std::string label;
    std::string url;  // the initial address
    std::string title;
    int width = 0, height = 0;          // logical pixels
    int min_width = 0, min_height = 0;  // logical pixels
    bool resizable = true;
    bool decorations = false;
    bool visible = true;
    Rgba background;       // the window, before the page paints
    Rgba page_background;  // the webview's own background
    Theme theme = Theme::dark;
    bool devtools = false;
    // Decides every request of the window's pages: true lets a navigation go ahead. A new
    // window is refused whatever the answer; without a handler everything is refused.
    std::function<bool(const NavigationRequest& request)> on_navigation;
    // Told when the view cannot be created after all, once creation has returned (the
    // webview may answer later); the window itself stays.
    std::function<void(const Error& error)> on_creation_failed;
    // Told when the view stops working for good (its browser process ended, or its page
    // process ended again after a reload); the window stays, and everything that does
    // not need the page goes on.
    std::function<void(const Error& error)> on_view_stopped;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Result<> show() = 0;
    virtual Result<> hide() = 0;
    virtual Result<> unminimize() = 0;
    virtual Result<> focus() = 0;
    virtual Result<> set_title(const std::string& title) = 0;
    virtual Result<> navigate(const std::string& url) = 0;
    // The address of the page now shown, as the webview reports it.
    virtual std::string url() const = 0;
    virtual bool is_visible() const = 0;
    // Raises the ordinary close request, as the system close action does.
    virtual Result<> request_close() = 0;
    virtual Result<> minimize() = 0;
    virtual Result<> toggle_maximize() = 0;
    virtual bool is_maximized() const = 0;
    virtual Result<> start_dragging() = 0;
    virtual Result<> set_background_color(Rgba color) = 0;
    virtual Result<> set_theme(Theme theme) = 0;
    // Leaves the current page for good, for when its origin can no longer be trusted (its
    // server has gone, and anyone may take its port): loads stop at once, `document` (a
    // whole HTML page) is shown at the shell's own origin under the shell's page policy,
    // and from then on the window loads nothing outside that origin and refuses every
    // bridge call.
    virtual Result<> lock_to_shell_page(std::string document) = 0;
};

enum class WindowEventKind { close_requested, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    // Set by the handler of a close request to keep the window open.
    bool veto_close = false;
};

using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;

}  // namespace kestrelon::platform
