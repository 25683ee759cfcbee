#include "platform/win32/webview_window.h"

#include <dwmapi.h>
#include <shlwapi.h>

#include <algorithm>

#include "platform/native.h"
#include "platform/shell_origin.h"
#include "platform/win32/dpi.h"
#include "platform/win32/hresult_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/window_shell.h"
#include "support/json.h"
#include "support/os_error.h"
#include "support/url.h"
#include "window/navigation_decision.h"

namespace kestrelon::platform::win32 {
namespace {

constexpr wchar_t window_class_name[] = L"KestrelonWindow";
// Where the document of lock_to_shell_page is served at the shell's origin.
constexpr std::string_view shell_page_path = "/shell-page.html";

std::string take_string(LPWSTR text) {
    if (text == nullptr) return {};
    std::string value = narrow(text);
    CoTaskMemFree(text);
    return value;
}

// Registers `function` for one of the view's events; the result removes it again.
template <typename Sender, typename Args, typename F>
std::function<void()> subscribe(wv2::ICoreWebView2* view, auto add, auto remove, F&& function) {
    auto handler = make_callback<Sender, Args>(std::forward<F>(function));
    wv2::EventRegistrationToken token{};
    if (FAILED((view->*add)(handler.get(), &token))) return [] {};
    // The view holds the handler now; our own reference goes with `handler`.
    return [view, remove, token] { (view->*remove)(token); };
}

}  // namespace

WebViewWindow::WebViewWindow(Win32WindowShell& shell, WindowOptions options, std::string bridge_token)
    : shell_(shell),
      options_(std::move(options)),
      home_url_(options_.url),
      // The close request is a posted message: it comes after the call has been answered.
      bridge_(std::move(bridge_token), [this] { (void)request_close(); }) {
    pending_url_ = options_.url;
}

WebViewWindow::~WebViewWindow() {
    release_view();
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (background_ != nullptr) DeleteObject(background_);
}

SIZE WebViewWindow::outer_size(int logical_width, int logical_height) const {
    UINT dpi = dpi_of(window_);
    return window_size_for_client(scaled(logical_width, dpi), scaled(logical_height, dpi), style_, ex_style_, dpi);
}

Result<> WebViewWindow::create_native() {
    background_ = CreateSolidBrush(RGB(options_.background.r, options_.background.g, options_.background.b));
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &WebViewWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(32512));
    window_class.lpszClassName = window_class_name;
    RegisterClassW(&window_class);
    // No system frame: the page draws its own title bar. The thick frame keeps resizing.
    style_ = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
    if (options_.resizable) style_ |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    ex_style_ = WS_EX_APPWINDOW;
    window_ = CreateWindowExW(ex_style_, window_class_name, widen(options_.title).c_str(), style_, CW_USEDEFAULT,
                              CW_USEDEFAULT, options_.width, options_.height, nullptr, nullptr, window_class.hInstance, this);
    if (window_ == nullptr) return fail(last_os_error());
    // Sized once it is on a display: the inner size is in logical pixels at that display's
    // scale. A popup window ignores the default position, so it is centred here in the work
    // area of the display it opened on, as a new window is expected to be.
    SIZE size = outer_size(options_.width, options_.height);
    POINT position{0, 0};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& work = monitor.rcWork;
        position.x = work.left + std::max<LONG>(0, (work.right - work.left - size.cx) / 2);
        position.y = work.top + std::max<LONG>(0, (work.bottom - work.top - size.cy) / 2);
    }
    SetWindowPos(window_, nullptr, position.x, position.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    set_theme(options_.theme);
    if (options_.visible) ShowWindow(window_, SW_SHOWNORMAL);
    return {};
}

void WebViewWindow::attach(wv2::ICoreWebView2Environment* environment) {
    if (environment == nullptr || environment_ || creation_failed_) return;
    environment->AddRef();
    environment_.reset(environment);
    auto handler = make_callback<HRESULT, wv2::ICoreWebView2Controller*>(
        [this, alive = std::weak_ptr<bool>(alive_)](HRESULT status, wv2::ICoreWebView2Controller* controller) {
            if (alive.expired()) return S_OK;  // the window went first
            if (FAILED(status) || controller == nullptr) {
                fail_creation(Error{"The WebView2 view could not be created: " +
                                    hresult_error(FAILED(status) ? status : E_POINTER).text});
            } else {
                on_view_ready(controller);
            }
            return S_OK;
        });
    HRESULT result = environment_->CreateCoreWebView2Controller(window_, handler.get());
    if (FAILED(result)) fail_creation(Error{"The WebView2 view could not be created: " + hresult_error(result).text});
}

void WebViewWindow::fail_creation(const Error& error) {
    if (creation_failed_) return;
    creation_failed_ = true;
    release_view();
    if (options_.on_creation_failed) options_.on_creation_failed(error);
}

void WebViewWindow::on_view_ready(wv2::ICoreWebView2Controller* controller) {
    controller->AddRef();
    controller_.reset(controller);
    if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
        fail_creation(Error{"The WebView2 view could not be created: it came without its webview"});
        return;
    }
    ComRef<wv2::ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(controller_->QueryInterface(wv2::iid_controller2, reinterpret_cast<void**>(controller2.put())))) {
        const auto& c = options_.page_background;
        controller2->put_DefaultBackgroundColor(wv2::Color{c.a, c.r, c.g, c.b});
    }
    ComRef<wv2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
        settings->put_AreDevToolsEnabled(options_.devtools ? TRUE : FALSE);
        // The runtime's own page menu stays, as WebKitGTK's does on Linux.
        settings->put_AreDefaultContextMenusEnabled(TRUE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
    }
    listen_to_view();
    if (shell_.description().global_bridge) {
        // The facilities' page scripts use the bridge: one script keeps them after it.
        std::wstring scripts =
            widen(window::bridge_script(bridge_.token(), window::BridgeTransport::webview2_channel));
        for (const std::string& script : shell_.description().page_scripts) scripts += L"\n" + widen(script);
        view_->AddScriptToExecuteOnDocumentCreated(scripts.c_str(), nullptr);
    }
    resize_view();
    show_view(IsWindowVisible(window_) && !IsIconic(window_));
    if (pending_url_) {
        view_->Navigate(widen(*pending_url_).c_str());
        pending_url_.reset();
    }
}

void WebViewWindow::listen_to_view() {
    wv2::ICoreWebView2* view = view_.get();
    using View = wv2::ICoreWebView2;
    auto decide = [this](View*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user);
        if (!allows(take_string(uri), user != FALSE, false)) args->put_Cancel(TRUE);
        return S_OK;
    };
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2NavigationStartingEventArgs*>(
        view, &View::add_NavigationStarting, &View::remove_NavigationStarting, decide));
    // Frames follow the same rules: a frame never takes the console to another site.
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2NavigationStartingEventArgs*>(
        view, &View::add_FrameNavigationStarting, &View::remove_FrameNavigationStarting, decide));
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
        view, &View::add_NewWindowRequested, &View::remove_NewWindowRequested,
        [this](View*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            BOOL user = FALSE;
            args->get_Uri(&uri);
            args->get_IsUserInitiated(&user);
            args->put_Handled(TRUE);  // handled without a window: the shell has only one
            (void)allows(take_string(uri), user != FALSE, true);
            return S_OK;
        }));
    // A new document: the old one's callbacks are gone with it. Not raised for moves
    // within the same document (a fragment, history.pushState).
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2ContentLoadingEventArgs*>(
        view, &View::add_ContentLoading, &View::remove_ContentLoading,
        [this](View* view, wv2::ICoreWebView2ContentLoadingEventArgs*) {
            bridge_.forget_listeners();
            LPWSTR source = nullptr;
            view->get_Source(&source);
            recovery_.document_committed(take_string(source));
            return S_OK;
        }));
    // Only the top document's messages come here; a frame's go to the frame's own event,
    // which nothing here listens to.
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
        view, &View::add_WebMessageReceived, &View::remove_WebMessageReceived,
        [this](View*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr, json = nullptr;
            args->get_Source(&source);
            args->get_WebMessageAsJson(&json);
            on_bridge_message(take_string(source), take_string(json));
            return S_OK;
        }));
    std::wstring filter = widen(shell_origin) + L"*";
    view->AddWebResourceRequestedFilter(filter.c_str(), wv2::web_resource_context_all);
    if (locked_) view->AddWebResourceRequestedFilter(L"*", wv2::web_resource_context_all);
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
        view, &View::add_WebResourceRequested, &View::remove_WebResourceRequested,
        [this](View*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
            serve_shell_origin(args);
            return S_OK;
        }));
    unsubscribe_.push_back(subscribe<View*, wv2::ICoreWebView2ProcessFailedEventArgs*>(
        view, &View::add_ProcessFailed, &View::remove_ProcessFailed,
        [this](View*, wv2::ICoreWebView2ProcessFailedEventArgs* args) {
            int kind = -1;
            args->get_ProcessFailedKind(&kind);
            on_process_failed(kind);
            return S_OK;
        }));
}

bool WebViewWindow::allows(const std::string& address, bool user_initiated, bool new_window) const {
    return options_.on_navigation &&
           options_.on_navigation(NavigationRequest{address, user_initiated, new_window, locked_});
}

void WebViewWindow::on_process_failed(int kind) {
    auto stopped = [this](const std::string& what) {
        if (options_.on_view_stopped) options_.on_view_stopped(Error{what});
    };
    if (kind == wv2::render_process_exited) {
        switch (recovery_.page_process_ended(window::PageRecovery::Cause::ended)) {
            case window::PageRecovery::Step::nothing: break;
            case window::PageRecovery::Step::reload:
                write_stderr_line(window::page_reload_note);
                if (!view_) break;
                if (std::string_view address = recovery_.address_to_load(home_url_); !address.empty()) {
                    view_->Navigate(widen(address).c_str());
                } else {
                    view_->Reload();
                }
                break;
            case window::PageRecovery::Step::report: stopped(recovery_.report_text()); break;
        }
    } else if (kind == wv2::browser_process_exited) {
        stopped("The WebView2 browser process ended.");
        // Its view is gone for good: let go of it once this event is over.
        shell_.post([&shell = shell_, label = options_.label] {
            if (WebViewWindow* window = shell.find(label)) window->release_view();
        });
    }
    // Other helper processes are restarted by the runtime itself.
}

void WebViewWindow::serve_shell_origin(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<wv2::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    auto address = Url::parse(take_string(uri));
    auto own = Url::parse(shell_origin);
    if (!address || !own || address->origin() != own->origin()) {
        // Only filtered for once the window is locked: the old page's requests are
        // answered here and never reach whoever holds its port now.
        ComRef<wv2::ICoreWebView2WebResourceResponse> refusal;
        if (locked_ && SUCCEEDED(environment_->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", refusal.put()))) {
            args->put_Response(refusal.get());
        }
        return;
    }
    const auto& description = shell_.description();
    std::optional<ServedAsset> asset;
    if (locked_ && address->path() == shell_page_path) {
        asset = ServedAsset{shell_page_, "text/html; charset=utf-8"};
    } else if (description.resolve_asset) {
        asset = description.resolve_asset(address->path());
    }
    if (!asset) return;
    ComRef<IStream> stream(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()), static_cast<UINT>(asset->bytes.size())));
    std::wstring headers = L"Content-Type: " + widen(asset->content_type);
    if (!description.content_security_policy.empty()) {
        headers += L"\r\nContent-Security-Policy: " + widen(description.content_security_policy);
    }
    ComRef<wv2::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.put()))) {
        args->put_Response(response.get());
    }
}

void WebViewWindow::on_bridge_message(const std::string& page, const std::string& json) {
    // The script posts its message as a text, which the runtime hands over as JSON; the
    // source is the address of the top document that posted it.
    auto posted = parse_json(json);
    std::string message = posted && posted->is_string() ? posted->get<std::string>() : std::string();
    std::string answer = bridge_.answer(*this, page, message, shell_.description().is_command_allowed);
    if (!answer.empty() && view_) view_->PostWebMessageAsJson(widen(answer).c_str());
}

void WebViewWindow::emit(std::string_view event, const Json& payload) {
    if (!view_) return;
    std::string script = bridge_.dispatch_script(event, payload);
    if (!script.empty()) view_->ExecuteScript(widen(script).c_str(), nullptr);
}

// The page's own title bar follows these: its maximise button, its layout.
void WebViewWindow::report_size(WPARAM kind) {
    if (kind == SIZE_MINIMIZED) return;
    const bool maximized = kind == SIZE_MAXIMIZED;
    if (maximized != last_maximized_) {
        last_maximized_ = maximized;
        emit("window.maximized-changed", Json{{"maximized", maximized}});
    }
    RECT client;
    GetClientRect(window_, &client);
    const int dpi = static_cast<int>(dpi_of(window_));
    const SIZE logical{MulDiv(client.right, 96, dpi), MulDiv(client.bottom, 96, dpi)};
    if (logical.cx != last_logical_size_.cx || logical.cy != last_logical_size_.cy) {
        last_logical_size_ = logical;
        emit("window.resized", Json{{"width", logical.cx}, {"height", logical.cy}});
    }
}

void WebViewWindow::resize_view() {
    if (!controller_) return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
}

void WebViewWindow::show_view(bool visible) {
    // A hidden or minimised view stops painting and uses less.
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewWindow::release_view() {
    for (auto& unsubscribe : unsubscribe_) unsubscribe();
    unsubscribe_.clear();
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
}

LRESULT CALLBACK WebViewWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<WebViewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT WebViewWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE: {
            WindowEvent event{WindowEventKind::close_requested};
            shell_.dispatch_event(*this, event);
            if (!event.veto_close) DestroyWindow(window_);
            return 0;
        }
        case WM_DESTROY:
            release_view();  // the view goes before the window it lives in
            return 0;
        case WM_NCDESTROY: {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            window_ = nullptr;
            shell_.forget(this);
            delete this;
            return 0;
        }
        case WM_SIZE:
            resize_view();
            show_view(wparam != SIZE_MINIMIZED && IsWindowVisible(window_));
            report_size(wparam);
            return 0;
        case WM_SHOWWINDOW:
            show_view(wparam != FALSE && !IsIconic(window_));
            return DefWindowProcW(window_, message, wparam, lparam);
        case WM_ACTIVATE: {
            // Activated (Alt+Tab, the taskbar, the tray, a link raising it): keys must reach
            // the page, which lives in the view's own window, not in this one.
            LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
            if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) move_focus_into_view();
            return result;
        }
        case WM_SETFOCUS:
            move_focus_into_view();
            return 0;
        case WM_MOVE:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_DPICHANGED: {
            // Moved to a display of another scale: the system's suggestion keeps the
            // logical size; the view follows through WM_SIZE.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_GETMINMAXINFO: {
            // In physical pixels, so the logical minimum holds at every scale.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            SIZE minimum = outer_size(options_.min_width, options_.min_height);
            limits->ptMinTrackSize.x = minimum.cx;
            limits->ptMinTrackSize.y = minimum.cy;
            // A window without a caption is maximised over its whole monitor, taskbar and
            // all: maximised, it takes the work area of the monitor it is on instead. The
            // system wants the position relative to that monitor.
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
                const RECT& work = monitor.rcWork;
                limits->ptMaxPosition.x = work.left - monitor.rcMonitor.left;
                limits->ptMaxPosition.y = work.top - monitor.rcMonitor.top;
                limits->ptMaxSize.x = work.right - work.left;
                limits->ptMaxSize.y = work.bottom - work.top;
            }
            return 0;
        }
        case WM_ERASEBKGND: {
            // Paints the window's colour before the view's first frame: no white flash.
            RECT area;
            GetClientRect(window_, &area);
            FillRect(reinterpret_cast<HDC>(wparam), &area, background_);
            return 1;
        }
        default:
            return DefWindowProcW(window_, message, wparam, lparam);
    }
}

Result<> WebViewWindow::show() {
    ShowWindow(window_, SW_SHOW);
    return {};
}
Result<> WebViewWindow::hide() {
    ShowWindow(window_, SW_HIDE);
    return {};
}
Result<> WebViewWindow::unminimize() {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    return {};
}
Result<> WebViewWindow::focus() {
    SetForegroundWindow(window_);
    move_focus_into_view();
    return {};
}

void WebViewWindow::move_focus_into_view() {
    if (controller_) controller_->MoveFocus(wv2::move_focus_programmatic);
}
Result<> WebViewWindow::set_title(const std::string& title) {
    if (!SetWindowTextW(window_, widen(title).c_str())) return fail(last_os_error());
    return {};
}
Result<> WebViewWindow::navigate(const std::string& url) {
    if (locked_ && !window::locked_window_may_load(shell_origin, url)) {
        return fail("the window shows the shell's own page only");
    }
    home_url_ = url;
    if (!view_) {
        pending_url_ = url;
        return {};
    }
    HRESULT result = view_->Navigate(widen(url).c_str());
    if (FAILED(result)) return fail(hresult_error(result));
    return {};
}
std::string WebViewWindow::url() const {
    if (!view_) return pending_url_.value_or(home_url_);
    LPWSTR source = nullptr;
    view_->get_Source(&source);
    return take_string(source);
}
bool WebViewWindow::is_visible() const { return IsWindowVisible(window_) != FALSE; }
Result<> WebViewWindow::request_close() {
    PostMessageW(window_, WM_CLOSE, 0, 0);  // the ordinary close request, decided by the close handler
    return {};
}
Result<> WebViewWindow::minimize() {
    ShowWindow(window_, SW_MINIMIZE);
    return {};
}
Result<> WebViewWindow::toggle_maximize() {
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
}
bool WebViewWindow::is_maximized() const { return IsZoomed(window_) != FALSE; }
Result<> WebViewWindow::start_dragging() {
    ReleaseCapture();
    PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return {};
}
Result<> WebViewWindow::set_background_color(Rgba color) {
    if (background_ != nullptr) DeleteObject(background_);
    background_ = CreateSolidBrush(RGB(color.r, color.g, color.b));
    InvalidateRect(window_, nullptr, TRUE);
    return {};
}
Result<> WebViewWindow::lock_to_shell_page(std::string document) {
    locked_ = true;
    bridge_.refuse_everything();
    shell_page_ = std::move(document);
    std::string address = std::string(shell_origin) + std::string(shell_page_path.substr(1));
    home_url_ = address;
    if (!view_) {
        pending_url_ = address;  // the view is not there yet; its filters come with it
        return {};
    }
    // From now on every request comes past the resource handler, which refuses what is
    // not the shell's own: the old page runs on until the new one replaces it.
    view_->AddWebResourceRequestedFilter(L"*", wv2::web_resource_context_all);
    view_->Stop();
    HRESULT result = view_->Navigate(widen(address).c_str());
    if (FAILED(result)) return fail(hresult_error(result));
    return {};
}

Result<> WebViewWindow::set_theme(Theme theme) {
    // Attribute 20: immersive dark mode of the window's own parts (Windows 10 20H1 on).
    BOOL dark = theme != Theme::light;
    DwmSetWindowAttribute(window_, 20, &dark, sizeof dark);
    return {};
}

}  // namespace kestrelon::platform::win32
