#include "platform/gtk/webview_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <utility>

#include "platform/gtk/shell_scheme.h"
#include "platform/native.h"
#include "platform/shell_origin.h"
#include "window/navigation_decision.h"

namespace kestrelon::platform {
namespace {

constexpr const char* handler_name = "kestrelon";

Result<> closed() { return fail("the window is closed"); }

GdkRGBA to_gdk(Rgba colour) {
    return GdkRGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

std::string background_css(Rgba colour) {
    char css[128];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }", colour.r, colour.g,
                  colour.b, colour.a / 255.0);
    return css;
}

const char* uri_of(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr ? uri : "";
}

}  // namespace

Result<std::unique_ptr<WebviewWindow>> WebviewWindow::create(WindowHost& host, const WindowOptions& options) {
    auto token = window::make_bridge_token();
    if (!token) return fail(token.error());
    std::unique_ptr<WebviewWindow> window(new WebviewWindow(host, options, std::move(*token)));
    window->build();
    return window;
}

WebviewWindow::WebviewWindow(WindowHost& host, WindowOptions options, std::string token)
    : host_(host),
      options_(std::move(options)),
      bridge_(std::move(token), [this] { host_.close_later(options_.label); }) {}

void WebviewWindow::make_view() {
    view_ = host_.take_prepared_view();
    if (view_ != nullptr) {
        // A view already past its blank page: the page this window loads next gets the
        // scripts and settings set below, and the window holds it from here on.
        content_ = webkit_web_view_get_user_content_manager(view_);
        g_object_ref(content_);
        return;
    }
    content_ = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host_.web_context(),
                                         "user-content-manager", content_, "settings", settings, nullptr));
    g_object_unref(settings);
    // Floating until the window takes it, like the prepared view's own reference.
    g_object_ref_sink(view_);
}

void WebviewWindow::build() {
    const ShellContextSpec& description = host_.context_spec();
    make_view();

    if (description.global_bridge) {
        // The top document only: a sub-frame gets no bridge and never learns the token.
        std::string source = window::bridge_script(bridge_.token(), window::BridgeTransport::webkit_message_handler);
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
        // The facilities' scripts use the bridge, so they go where it is, after it.
        for (const std::string& page_script : description.page_scripts) {
            WebKitUserScript* added =
                webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content_, added);
            webkit_user_script_unref(added);
        }
        g_signal_connect(content_, "script-message-with-reply-received::kestrelon", G_CALLBACK(on_script_message),
                         this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler_name, nullptr);
    }

    // Opening windows from script without a click is let through so that `create` can
    // put every request to the new-window handler; no window is ever made.
    g_object_set(webkit_web_view_get_settings(view_), "enable-developer-extras", options_.devtools ? TRUE : FALSE,
                 "javascript-can-open-windows-automatically", TRUE, nullptr);
    GdkRGBA page = to_gdk(options_.page_background);
    webkit_web_view_set_background_color(view_, &page);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window_), options_.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), options_.resizable ? TRUE : FALSE);
    if (options_.width > 0 && options_.height > 0) {
        gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    }
    // The window has no frame, so the view's minimum is the window's minimum.
    if (options_.min_width > 0 || options_.min_height > 0) {
        gtk_widget_set_size_request(GTK_WIDGET(view_), options_.min_width > 0 ? options_.min_width : -1,
                                    options_.min_height > 0 ? options_.min_height : -1);
    }
    background_css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(background_css_, background_css(options_.background).c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    host_.apply_theme(options_.theme);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_object_unref(view_);  // the window's from here on
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    gtk_widget_show(GTK_WIDGET(view_));
    if (options_.visible) gtk_widget_show(window_);
    if (!options_.url.empty()) load(options_.url);
}

void WebviewWindow::load(const std::string& url) {
    asked_url_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
}

WebviewWindow::~WebviewWindow() {
    if (!destroyed_ && window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
    }
    if (content_ != nullptr) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
    if (background_css_ != nullptr) g_object_unref(background_css_);
}

Result<> WebviewWindow::show() {
    if (destroyed_) return closed();
    gtk_widget_show(window_);
    return {};
}

Result<> WebviewWindow::hide() {
    if (destroyed_) return closed();
    gtk_widget_hide(window_);
    return {};
}

Result<> WebviewWindow::unminimize() {
    if (destroyed_) return closed();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
}

Result<> WebviewWindow::focus() {
    if (destroyed_) return closed();
    guint32 time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
    // Outside an input event there is no timestamp, and window managers ignore a
    // present without one; the X server's own clock is accepted.
    GdkWindow* native = gtk_widget_get_window(window_);
    if (time == GDK_CURRENT_TIME && native != nullptr && GDK_IS_X11_WINDOW(native)) {
        time = gdk_x11_get_server_time(native);
    }
#endif
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
    return {};
}

Result<> WebviewWindow::set_title(const std::string& title) {
    if (destroyed_) return closed();
    options_.title = title;
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
}

Result<> WebviewWindow::navigate(const std::string& url) {
    if (destroyed_) return closed();
    if (locked_ && !window::locked_window_may_load(shell_origin, url)) {
        return fail("the window shows the shell's own page only");
    }
    load(url);
    return {};
}

std::string WebviewWindow::url() const {
    if (destroyed_) return {};
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
}

bool WebviewWindow::is_visible() const { return !destroyed_ && gtk_widget_get_visible(window_); }

Result<> WebviewWindow::request_close() {
    if (destroyed_) return closed();
    if (close_allowed()) gtk_widget_destroy(window_);
    return {};
}

Result<> WebviewWindow::minimize() {
    if (destroyed_) return closed();
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
}

Result<> WebviewWindow::toggle_maximize() {
    if (destroyed_) return closed();
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
        gtk_window_maximize(GTK_WINDOW(window_));
    }
    return {};
}

bool WebviewWindow::is_maximized() const { return !destroyed_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

Result<> WebviewWindow::start_dragging() {
    if (destroyed_) return closed();
    if (gtk_widget_get_window(window_) == nullptr || !gtk_widget_get_visible(window_)) {
        return fail("the window is not shown");
    }
    // The call arrives over the bridge after the press was handled; a button released
    // meanwhile means the click is over and there is nothing to drag.
    drag_pending_ = button_held_;
    return {};
}

Result<> WebviewWindow::set_background_color(Rgba color) {
    if (destroyed_) return closed();
    options_.background = color;
    options_.page_background = color;
    gtk_css_provider_load_from_data(background_css_, background_css(color).c_str(), -1, nullptr);
    GdkRGBA page = to_gdk(color);
    webkit_web_view_set_background_color(view_, &page);
    return {};
}

Result<> WebviewWindow::set_theme(Theme theme) {
    if (destroyed_) return closed();
    options_.theme = theme;
    host_.apply_theme(theme);
    return {};
}

Result<> WebviewWindow::lock_to_shell_page(std::string document) {
    if (destroyed_) return closed();
    locked_ = true;
    bridge_.refuse_everything();
    set_shell_page(view_, document);
    // Stopping the loads is not enough: the old page's scripts would go on and could
    // reach whoever holds its port by now before the new page replaces it. Ending its
    // web process ends them at once; the shell's page then loads in a fresh one.
    webkit_web_view_stop_loading(view_);
    webkit_web_view_terminate_web_process(view_);
    load(shell_page_address);
    return {};
}

bool WebviewWindow::close_allowed() {
    WindowEvent event;
    event.kind = WindowEventKind::close_requested;
    host_.window_event(*this, event);
    return !event.veto_close;
}

bool WebviewWindow::decide_navigation(const std::string& url, bool user_gesture, bool new_window) {
    // WebKitGTK does not say whether a navigation is the main frame's: frames are decided
    // alike, which the decision allows for.
    return !destroyed_ && options_.on_navigation &&
           options_.on_navigation(NavigationRequest{url, user_gesture, new_window, locked_});
}

void WebviewWindow::emit(std::string_view event, const Json& payload) {
    if (destroyed_) return;
    std::string script = bridge_.dispatch_script(event, payload);
    if (script.empty()) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebviewWindow::handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    if (destroyed_ || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
        return;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text != nullptr ? text : "");
    g_free(text);
    Result<Json> outcome = bridge_.handle(*this, page_url_, message, host_.context_spec().is_command_allowed);
    if (!outcome) {
        webkit_script_message_reply_return_error_message(reply, outcome.error().text.c_str());
        return;
    }
    std::string json = write_json(*outcome);
    JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), json.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // TRUE keeps the window; FALSE lets GTK destroy it. The last window closing does not
    // end the loop: the shell lives on in the tray.
    return static_cast<WebviewWindow*>(self)->close_allowed() ? FALSE : TRUE;
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    if (window->destroyed_) return;
    window->destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window->view_, window);
    window->window_ = nullptr;
    window->view_ = nullptr;
    window->host_.window_destroyed(*window);
}

gboolean WebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
        bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        static_cast<WebviewWindow*>(self)->emit("window.maximized-changed", Json{{"maximized", maximized}});
    }
    return FALSE;
}

gboolean WebviewWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    if (event->width != window->last_width_ || event->height != window->last_height_) {
        window->last_width_ = event->width;
        window->last_height_ = event->height;
        window->emit("window.resized", Json{{"width", event->width}, {"height", event->height}});
    }
    return FALSE;
}

gboolean WebviewWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    window->press_button_ = event->button;
    window->press_time_ = event->time;
    window->press_x_ = event->x_root;
    window->press_y_ = event->y_root;
    window->button_held_ = true;
    window->drag_pending_ = false;
    return FALSE;  // the page still gets the press
}

gboolean WebviewWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    if (event->button == window->press_button_) {
        window->button_held_ = false;
        window->drag_pending_ = false;
    }
    return FALSE;
}

gboolean WebviewWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    if (!window->drag_pending_ || window->destroyed_) return FALSE;
    gint threshold = 8;
    g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
    double dx = event->x_root - window->press_x_, dy = event->y_root - window->press_y_;
    if (dx * dx + dy * dy < double(threshold) * threshold) return FALSE;
    window->drag_pending_ = false;
    // From where the button went down, so the window keeps up with the whole movement.
    gtk_window_begin_move_drag(GTK_WINDOW(window->window_), static_cast<gint>(window->press_button_),
                               static_cast<gint>(window->press_x_), static_cast<gint>(window->press_y_), event->time);
    return TRUE;
}

gboolean WebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
        if (window->decide_navigation(uri_of(action), gesture, false)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link's or a form's own new window (its target, a middle click). The opener page
        // script turns the clicks it sees into the opener.open_url call, which no page may
        // make; what it cannot see (a middle click, a sub-frame's link) is refused the same
        // way, and never reaches the browser. window.open comes through `create` instead.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;  // responses: WebKit's own handling
}

GtkWidget* WebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    // window.open (a target=_blank click arrives as a new-window policy decision instead).
    auto* window = static_cast<WebviewWindow*>(self);
    (void)window->decide_navigation(uri_of(action), webkit_navigation_action_is_user_gesture(action) != FALSE, true);
    return nullptr;  // never a second view, whatever asked for it
}

gboolean WebviewWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // The page script answers alert and confirm through the bridge; what still gets here
    // (a sub-frame's, prompt) shows nothing: a confirm is declined, a prompt gets null.
    // Leaving a page with a beforeunload handler keeps WebKit's own question.
    return webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
}

gboolean WebviewWindow::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    // window.print() would open GTK's Print dialog over the console, with no gesture
    // needed; a page gets no boxes of its own, so printing is refused as they are.
    return TRUE;
}

void WebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        window->provisional_ = true;
        break;
    case WEBKIT_LOAD_COMMITTED: {
        window->provisional_ = false;
        const char* uri = webkit_web_view_get_uri(view);
        window->page_url_ = uri != nullptr ? uri : "";
        window->bridge_.forget_listeners();
        window->recovery_.document_committed(window->page_url_);
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        window->provisional_ = false;
        break;
    default:
        break;
    }
}

void WebviewWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
    auto* window = static_cast<WebviewWindow*>(self);
    if (window->destroyed_) return;
    using Cause = window::PageRecovery::Cause;
    // Ended on purpose: locking the window to the shell's page ends the old page's process.
    Cause cause = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API      ? Cause::asked_by_shell
                  : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? Cause::out_of_memory
                                                                       : Cause::ended;
    switch (window->recovery_.page_process_ended(cause)) {
    case window::PageRecovery::Step::nothing:
        break;
    case window::PageRecovery::Step::reload:
        write_stderr_line(window::page_reload_note);
        if (std::string_view address = window->recovery_.address_to_load(window->asked_url_); !address.empty()) {
            webkit_web_view_load_uri(view, std::string(address).c_str());
        } else {
            webkit_web_view_reload(view);
        }
        break;
    case window::PageRecovery::Step::report:
        if (window->options_.on_view_stopped) window->options_.on_view_stopped(Error{window->recovery_.report_text()});
        break;
    }
}

void WebviewWindow::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    // Outside a provisional load the address changes only within the same document
    // (history.pushState, a fragment), which is still the calling page.
    auto* window = static_cast<WebviewWindow*>(self);
    if (window->provisional_) return;
    const char* uri = webkit_web_view_get_uri(view);
    window->page_url_ = uri != nullptr ? uri : "";
}

gboolean WebviewWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<WebviewWindow*>(self)->handle_script_message(value, reply);
    return TRUE;
}

}  // namespace kestrelon::platform
