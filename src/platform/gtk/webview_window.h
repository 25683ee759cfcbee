#pragma once
// One GTK window holding one WebKit view: the platform's Window, its navigation
// decisions and its end of the page bridge. Everything here runs on the UI thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window.h"
#include "platform/window_shell.h"
#include "window/bridge.h"
#include "window/page_recovery.h"

namespace kestrelon::platform {

class WebviewWindow;

// What a window needs from the shell that owns it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual WebKitWebContext* web_context() = 0;
    // The view prepare_first_window() started, with the reference to it, once; null when
    // there is none (any more).
    virtual WebKitWebView* take_prepared_view() = 0;
    virtual const ShellContextSpec& context_spec() = 0;
    virtual void window_event(Window& window, WindowEvent& event) = 0;
    // The GTK window is gone; the host drops the object once the current callback is over.
    virtual void window_destroyed(WebviewWindow& window) = 0;
    virtual void apply_theme(Theme theme) = 0;
    // Raises the close request of the window `label` after the current callback, if it
    // still exists then.
    virtual void close_later(const std::string& label) = 0;
};

class WebviewWindow final : public Window {
public:
    // Builds the window and starts loading `options.url`. UI thread only.
    static Result<std::unique_ptr<WebviewWindow>> create(WindowHost& host, const WindowOptions& options);
    ~WebviewWindow() override;
    WebviewWindow(const WebviewWindow&) = delete;
    WebviewWindow& operator=(const WebviewWindow&) = delete;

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

    // The native view, for tests that watch the page directly.
    WebKitWebView* web_view() const { return view_; }

private:
    WebviewWindow(WindowHost& host, WindowOptions options, std::string token);
    void build();
    // The view this window shows: the host's prepared one when there is one, else a new one.
    void make_view();
    // Starts loading `url`, which a recovery loads again if the page never showed.
    void load(const std::string& url);

    // Runs the window-event handler; true when the window may close.
    bool close_allowed();
    // Puts one request of the page to the window's navigation handler; true allows it.
    bool decide_navigation(const std::string& url, bool user_gesture, bool new_window);
    void handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void emit(std::string_view event, const Json& payload);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);

    WindowHost& host_;
    WindowOptions options_;
    window::Bridge bridge_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GtkCssProvider* background_css_ = nullptr;
    // The committed page's address, which the permission check uses: during a provisional
    // load the view already reports the address being loaded, not the page that is calling.
    std::string page_url_;
    // The address last given to load(), which a recovery may load again.
    std::string asked_url_;
    bool provisional_ = false;
    bool destroyed_ = false;
    // Set for good by lock_to_shell_page: only the shell's own origin loads, no bridge call runs.
    bool locked_ = false;
    window::PageRecovery recovery_;
    int last_width_ = 0, last_height_ = 0;
    // The last mouse press in the page, which a drag started by the page continues.
    guint press_button_ = 1;
    guint32 press_time_ = GDK_CURRENT_TIME;
    double press_x_ = 0, press_y_ = 0;  // root coordinates
    bool button_held_ = false;
    // Asked for by the page and waiting for the pointer to move: starting the move at once
    // would grab the pointer and the page would never see the second press of a double
    // click on its drag area.
    bool drag_pending_ = false;
};

}  // namespace kestrelon::platform
