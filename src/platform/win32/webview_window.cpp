#include "platform/win32/webview_window.h"

#include <dwmapi.h>
#include <shlwapi.h>

#include "platform/win32/bridge_script.h"
#include "platform/win32/com_callback.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/window_shell.h"
#include "support/json.h"
#include "support/os_error.h"

namespace kestrelon::platform::win32 {
namespace {

constexpr wchar_t window_class_name[] = L"KestrelonWindow";
// Where the document of lock_to_shell_page is served, below shell_origin_prefix.
constexpr std::string_view shell_page_path = "/shell-page.html";

bool on_shell_origin(const std::string& address) { return address.rfind(narrow(shell_origin_prefix), 0) == 0; }

std::string take_string(LPWSTR text) {
    if (text == nullptr) return {};
    std::string value = narrow(text);
    CoTaskMemFree(text);
    return value;
}

UINT dpi_of(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = get_dpi != nullptr && window != nullptr ? get_dpi(window) : 96;
    return dpi == 0 ? 96 : dpi;
}

}  // namespace

WebViewWindow::WebViewWindow(Win32WindowShell& shell, WindowOptions options)
    : shell_(shell), options_(std::move(options)), current_url_(options_.url) {
    pending_url_ = options_.url;
}

WebViewWindow::~WebViewWindow() {
    if (view_ != nullptr) view_->Release();
    if (controller_ != nullptr) controller_->Release();
    if (background_ != nullptr) DeleteObject(background_);
}

int WebViewWindow::scale(int logical) const { return MulDiv(logical, static_cast<int>(dpi_of(window_)), 96); }

Result<> WebViewWindow::create(wv2::ICoreWebView2Environment* environment) {
    if (window_ == nullptr) {
        background_ = CreateSolidBrush(RGB(options_.background.r, options_.background.g, options_.background.b));
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &WebViewWindow::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(32512));
        window_class.lpszClassName = window_class_name;
        RegisterClassW(&window_class);
        // No system frame: the page draws its own title bar. The thick frame keeps resizing.
        DWORD style = WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;
        window_ = CreateWindowExW(WS_EX_APPWINDOW, window_class_name, widen(options_.title).c_str(), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, options_.width, options_.height, nullptr, nullptr, window_class.hInstance, this);
        if (window_ == nullptr) return fail(last_os_error());
        SetWindowPos(window_, nullptr, 0, 0, scale(options_.width), scale(options_.height), SWP_NOMOVE | SWP_NOZORDER);
        set_theme(options_.theme);
        if (options_.visible) ShowWindow(window_, SW_SHOWNORMAL);
    }
    if (environment == nullptr || environment_ != nullptr) return {};
    environment_ = environment;
    HRESULT result = environment->CreateCoreWebView2Controller(
        window_, make_callback<HRESULT, wv2::ICoreWebView2Controller*>([this](HRESULT status, wv2::ICoreWebView2Controller* c) {
            if (SUCCEEDED(status) && c != nullptr) on_view_ready(c);
            return S_OK;
        }));
    if (FAILED(result)) return fail(os_error(HRESULT_CODE(result)));
    return {};
}

void WebViewWindow::on_view_ready(wv2::ICoreWebView2Controller* controller) {
    controller->AddRef();
    controller_ = controller;
    controller_->get_CoreWebView2(&view_);
    if (view_ == nullptr) return;
    wv2::ICoreWebView2Controller2* controller2 = nullptr;
    if (SUCCEEDED(controller_->QueryInterface(wv2::iid_controller2, reinterpret_cast<void**>(&controller2)))) {
        const auto& c = options_.page_background;
        controller2->put_DefaultBackgroundColor(wv2::Color{c.a, c.r, c.g, c.b});
        controller2->Release();
    }
    wv2::ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings != nullptr) {
        settings->put_AreDevToolsEnabled(options_.devtools ? TRUE : FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->Release();
    }
    wv2::EventRegistrationToken token{};
    view_->add_NavigationStarting(
        make_callback<wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs*>(
            [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                std::string address = take_string(uri);
                bool own = on_shell_origin(address);
                if (locked_) {
                    if (!own) args->put_Cancel(TRUE);
                    return S_OK;
                }
                if (!own && options_.on_navigation && !options_.on_navigation(address)) args->put_Cancel(TRUE);
                return S_OK;
            }),
        &token);
    view_->add_NewWindowRequested(
        make_callback<wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs*>(
            [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                std::string address = take_string(uri);
                args->put_Handled(TRUE);  // handled without a window: the shell has only one
                if (options_.on_new_window && !locked_) options_.on_new_window(address);
                return S_OK;
            }),
        &token);
    view_->add_WebMessageReceived(
        make_callback<wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR source = nullptr, json = nullptr;
                args->get_Source(&source);
                args->get_WebMessageAsJson(&json);
                on_bridge_message(take_string(source), take_string(json));
                return S_OK;
            }),
        &token);
    std::wstring filter = std::wstring(shell_origin_prefix) + L"*";
    view_->AddWebResourceRequestedFilter(filter.c_str(), wv2::web_resource_context_all);
    if (locked_) view_->AddWebResourceRequestedFilter(L"*", wv2::web_resource_context_all);
    view_->add_WebResourceRequested(
        make_callback<wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
                wv2::ICoreWebView2WebResourceRequest* request = nullptr;
                if (FAILED(args->get_Request(&request)) || request == nullptr) return S_OK;
                LPWSTR uri = nullptr;
                request->get_Uri(&uri);
                request->Release();
                std::string address = take_string(uri);
                if (!on_shell_origin(address)) {
                    // Only filtered for once the window is locked: the old page's requests
                    // are answered here and never reach whoever holds its port now.
                    wv2::ICoreWebView2WebResourceResponse* refusal = nullptr;
                    if (locked_ && SUCCEEDED(environment_->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", &refusal))) {
                        args->put_Response(refusal);
                        refusal->Release();
                    }
                    return S_OK;
                }
                std::string_view rest(address);
                rest.remove_prefix(std::min(rest.size(), std::size(shell_origin_prefix) - 1));
                std::string path(1, '/');
                path.append(rest.substr(0, rest.find_first_of("?#")));
                std::optional<ServedAsset> asset;
                if (locked_ && path == shell_page_path) asset = ServedAsset{shell_page_, "text/html; charset=utf-8"};
                else if (shell_.description().resolve_asset) asset = shell_.description().resolve_asset(path);
                if (!asset) return S_OK;
                IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                                    static_cast<UINT>(asset->bytes.size()));
                std::wstring headers = L"Content-Type: " + widen(asset->content_type) + L"\r\nContent-Security-Policy: " +
                                       widen(shell_.description().content_security_policy);
                wv2::ICoreWebView2WebResourceResponse* response = nullptr;
                if (SUCCEEDED(environment_->CreateWebResourceResponse(stream, 200, L"OK", headers.c_str(), &response))) {
                    args->put_Response(response);
                    response->Release();
                }
                if (stream != nullptr) stream->Release();
                return S_OK;
            }),
        &token);
    if (shell_.description().global_bridge) view_->AddScriptToExecuteOnDocumentCreated(bridge_script, nullptr);
    resize_view();
    if (pending_url_) {
        view_->Navigate(widen(*pending_url_).c_str());
        pending_url_.reset();
    }
}

void WebViewWindow::reply(long long id, bool ok, const std::string& value_json) {
    if (view_ == nullptr) return;
    std::string message = ok ? R"({"kind":"reply","id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + value_json + "}"
                             : R"({"kind":"reply","id":)" + std::to_string(id) + R"(,"ok":false,"error":)" + value_json + "}";
    view_->PostWebMessageAsJson(widen(message).c_str());
}

void WebViewWindow::on_bridge_message(const std::string& page, const std::string& json) {
    auto message = parse_json(json);
    if (!message || !message->is_object()) return;
    const Json* id_member = json_member(*message, "id");
    const std::string* command = json_string_member(*message, "command");
    if (id_member == nullptr || !id_member->is_number_integer() || command == nullptr) return;
    long long id = id_member->get<long long>();
    // The page's own address decides, checked before anything runs.
    if (locked_ || !shell_.description().is_command_allowed ||
        !shell_.description().is_command_allowed(options_.label, page, *command)) {
        reply(id, false, write_json(Json("command not allowed: " + *command)));
        return;
    }
    const Json* args = json_member(*message, "args");
    Result<> done;
    std::string value = "null";
    if (*command == "event.listen") {
        static long long next_listener = 1;
        value = std::to_string(next_listener++);
    } else if (*command == "window.close") {
        done = request_close();
    } else if (*command == "window.minimize") {
        done = minimize();
    } else if (*command == "window.toggle_maximize" || *command == "window.internal_toggle_maximize") {
        done = toggle_maximize();
    } else if (*command == "window.is_maximized") {
        value = is_maximized() ? "true" : "false";
    } else if (*command == "window.start_dragging") {
        done = start_dragging();
    } else if (*command == "window.set_background_color") {
        auto channel = [&](const char* name) {
            const Json* v = args == nullptr ? nullptr : json_member(*args, name);
            return static_cast<std::uint8_t>(v != nullptr && v->is_number_integer() ? v->get<int>() & 0xff : 255);
        };
        done = set_background_color(Rgba{channel("r"), channel("g"), channel("b"), channel("a")});
    } else if (*command == "window.set_theme") {
        const std::string* theme = args == nullptr ? nullptr : json_string_member(*args, "theme");
        done = set_theme(theme == nullptr ? Theme::system : *theme == "light" ? Theme::light : Theme::dark);
    } else {
        reply(id, false, write_json(Json("command not allowed: " + *command)));
        return;
    }
    if (!done) return reply(id, false, write_json(Json(done.error().text)));
    reply(id, true, value);
}

void WebViewWindow::resize_view() {
    if (controller_ == nullptr) return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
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
        case WM_NCDESTROY: {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            shell_.forget(this);
            delete this;
            return 0;
        }
        case WM_SIZE:
            resize_view();
            return 0;
        case WM_MOVE:
            if (controller_ != nullptr) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize.x = scale(options_.min_width);
            limits->ptMinTrackSize.y = scale(options_.min_height);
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

Result<> WebViewWindow::show() { ShowWindow(window_, SW_SHOW); return {}; }
Result<> WebViewWindow::hide() { ShowWindow(window_, SW_HIDE); return {}; }
Result<> WebViewWindow::unminimize() {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    return {};
}
Result<> WebViewWindow::focus() {
    SetForegroundWindow(window_);
    if (controller_ != nullptr) controller_->MoveFocus(0);
    return {};
}
Result<> WebViewWindow::set_title(const std::string& title) {
    if (!SetWindowTextW(window_, widen(title).c_str())) return fail(last_os_error());
    return {};
}
Result<> WebViewWindow::navigate(const std::string& url) {
    if (locked_ && !on_shell_origin(url)) return fail("the window shows the shell's own page only");
    current_url_ = url;
    if (view_ == nullptr) {
        pending_url_ = url;
        return {};
    }
    HRESULT result = view_->Navigate(widen(url).c_str());
    if (FAILED(result)) return fail(os_error(HRESULT_CODE(result)));
    return {};
}
std::string WebViewWindow::url() const {
    if (view_ == nullptr) return current_url_;
    LPWSTR source = nullptr;
    view_->get_Source(&source);
    return take_string(source);
}
bool WebViewWindow::is_visible() const { return IsWindowVisible(window_) != FALSE; }
Result<> WebViewWindow::request_close() {
    PostMessageW(window_, WM_CLOSE, 0, 0);  // the ordinary close request, decided by the close handler
    return {};
}
Result<> WebViewWindow::minimize() { ShowWindow(window_, SW_MINIMIZE); return {}; }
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
    shell_page_ = std::move(document);
    std::string address = narrow(shell_origin_prefix) + std::string(shell_page_path.substr(1));
    current_url_ = address;
    if (view_ == nullptr) {
        pending_url_ = address;  // the view is not there yet; its filters come with it
        return {};
    }
    // From now on every request comes past the resource handler, which refuses what is
    // not the shell's own: the old page runs on until the new one replaces it.
    view_->AddWebResourceRequestedFilter(L"*", wv2::web_resource_context_all);
    view_->Stop();
    HRESULT result = view_->Navigate(widen(address).c_str());
    if (FAILED(result)) return fail(os_error(HRESULT_CODE(result)));
    return {};
}

Result<> WebViewWindow::set_theme(Theme theme) {
    // Attribute 20: immersive dark mode of the window's own parts (Windows 10 20H1 on).
    BOOL dark = theme != Theme::light;
    DwmSetWindowAttribute(window_, 20, &dark, sizeof dark);
    return {};
}

}  // namespace kestrelon::platform::win32
