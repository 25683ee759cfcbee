// The window shell on GTK 3 and WebKitGTK 4.1. GTK must be initialised on the thread
// that runs its loop, so create_context (on the 8 MiB context thread) only checks and
// keeps the configuration; build() on the main thread opens the display and creates the
// WebKit context; prepare_first_window() starts a view on a blank page, outside any
// window, whose web process the first window then takes over; run() owns the main thread.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gtk/main_context.h"
#include "platform/gtk/shell_scheme.h"
#include "platform/gtk/webview_window.h"
#include "platform/gtk/gtk_facilities.h"

namespace kestrelon::platform {
namespace {

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

class GtkWindowShell final : public WindowShell, public WindowHost {
public:
    ~GtkWindowShell() override {
        windows_.clear();
        graveyard_.clear();
        if (prepared_view_ != nullptr) {
            gtk_widget_destroy(GTK_WIDGET(prepared_view_));
            g_object_unref(prepared_view_);
        }
        if (context_ != nullptr) g_object_unref(context_);
    }

    Result<> create_context(const ShellContextSpec& description) override {
        if (description.identifier.empty()) return fail("the application identifier is empty");
        if (!description.resolve_asset) return fail("the application context has no asset resolver");
        if (!description.is_command_allowed) return fail("the application context has no permission check");
        description_ = description;
        has_spec_ = true;
        return {};
    }

    Result<> build() override {
        if (!has_spec_) return fail("the application context was not created");
        if (context_ != nullptr) return {};
        ui_thread_ = std::this_thread::get_id();
        // WebKit and GTK name some of their own files after the program.
        g_set_prgname(description_.identifier.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = g_getenv("DISPLAY");
            return fail(std::string("cannot open display: ") + (display != nullptr ? display : ""));
        }
        GtkSettings* settings = gtk_settings_get_default();
        if (settings != nullptr) {
            g_object_get(settings, "gtk-application-prefer-dark-theme", &system_prefers_dark_, nullptr);
        }

        // Explicit folders, so the webview never writes beside the executable or under
        // a name that other programs share.
        std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / description_.identifier / "webkit";
        std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / description_.identifier / "webkit";
        WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                         "base-cache-directory", cache.c_str(), nullptr));
        context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
        g_object_unref(manager);
        register_shell_scheme(context_, description_);
        // The console has nothing to save, and a page must never drop a file into the
        // user's folders: every download ends before it has a destination.
        g_signal_connect(context_, "download-started", G_CALLBACK(refuse_download), nullptr);
        return {};
    }

    void prepare_first_window() override {
        if (context_ == nullptr || prepared_view_ != nullptr || !windows_.empty()) return;
        // Loading the blank page launches the web process, which then starts up by itself
        // while the UI thread waits for the engine. The view stays out of every window
        // (nothing is shown) and gets the first window's scripts and settings when that
        // window takes it; until then it has neither.
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        WebKitSettings* settings = webkit_settings_new();
        prepared_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                      "user-content-manager", content, "settings", settings, nullptr));
        g_object_ref_sink(prepared_view_);
        g_object_unref(settings);
        g_object_unref(content);
        webkit_web_view_load_uri(prepared_view_, "about:blank");
    }

    int run(std::function<void()> setup, WindowEventHandler on_window_event) override {
        on_window_event_ = std::move(on_window_event);
        if (context_ == nullptr) return 1;
        if (exit_requested_.load()) return exit_code_.load();
        // First thing in the loop, ahead of anything already queued on the default
        // context (hand-overs from later launches among them), which runs after it.
        queue_on_main_context([setup = std::move(setup)] {
            if (setup) setup();
        }, G_PRIORITY_HIGH);
        // From here on these signals ask for the orderly quit instead of ending the process
        // at once (a session manager sends SIGTERM at logout and shutdown). One that the
        // process was started ignoring (nohup, a background job) stays ignored.
        std::vector<guint> watches;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
            watches.push_back(g_unix_signal_add(signal, on_signal, this));
        }
        gtk_main();
        for (guint watch : watches) g_source_remove(watch);
        return exit_code_.load();
    }

    void post(std::function<void()> task) override { queue_on_main_context(std::move(task)); }

    void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        queue_on_main_context_after(delay, std::move(task));
    }

    void set_end_request_handler(std::function<void()> handler) override { on_end_request_ = std::move(handler); }

    void exit(int code) override {
        // The first request decides the code; later ones only quit again.
        if (!exit_requested_.exchange(true)) exit_code_.store(code);
        queue_on_main_context([] {
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }

    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

    Window* window(std::string_view label) override {
        auto found = windows_.find(label);
        return found != windows_.end() ? found->second.get() : nullptr;
    }

    Result<Window*> create_window(const WindowOptions& options) override {
        if (context_ == nullptr) return fail("the application is not built");
        if (windows_.contains(options.label)) {
            return fail("a window with the label \"" + options.label + "\" already exists");
        }
        auto created = WebviewWindow::create(*this, options);
        if (!created) return fail(created.error());
        Window* window = created->get();
        windows_.emplace(options.label, std::move(*created));
        return window;
    }

    void pre_exit_cleanup() override {
        if (on_ui_thread()) {
            hide_all();
            return;
        }
        auto hidden = std::make_shared<std::promise<void>>();
        std::future<void> done = hidden->get_future();
        post([this, hidden] {
            hide_all();
            hidden->set_value();
        });
        // A UI thread that is itself waiting must not hold the update up for ever.
        done.wait_for(std::chrono::seconds(2));
    }

    // WindowHost
    WebKitWebContext* web_context() override { return context_; }
    WebKitWebView* take_prepared_view() override { return std::exchange(prepared_view_, nullptr); }
    const ShellContextSpec& context_spec() override { return description_; }

    void window_event(Window& window, WindowEvent& event) override {
        if (on_window_event_) on_window_event_(window, event);
    }

    void window_destroyed(WebviewWindow& window) override {
        auto found = windows_.find(window.label());
        if (found == windows_.end() || found->second.get() != &window) return;
        // The object may be on the caller's stack frame still (request_close, a signal
        // handler): free it from the loop instead.
        graveyard_.push_back(std::move(found->second));
        windows_.erase(found);
        post([this] { graveyard_.clear(); });
    }

    void apply_theme(Theme theme) override {
        GtkSettings* settings = gtk_settings_get_default();
        if (settings == nullptr) return;
        gboolean dark = theme == Theme::dark ? TRUE : theme == Theme::light ? FALSE : system_prefers_dark_;
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }

    void close_later(const std::string& label) override {
        post([this, label] {
            if (Window* window = this->window(label)) (void)window->request_close();
        });
    }

private:
    static gboolean on_signal(gpointer self) {
        auto& shell = *static_cast<GtkWindowShell*>(self);
        if (shell.on_end_request_) shell.on_end_request_();
        return G_SOURCE_CONTINUE;
    }

    void hide_all() {
        for (auto& [label, window] : windows_) (void)window->hide();
    }

    ShellContextSpec description_;
    bool has_spec_ = false;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* prepared_view_ = nullptr;  // a reference of ours until a window takes it
    gboolean system_prefers_dark_ = FALSE;
    std::thread::id ui_thread_;
    WindowEventHandler on_window_event_;
    std::function<void()> on_end_request_;
    std::map<std::string, std::unique_ptr<WebviewWindow>, std::less<>> windows_;
    std::vector<std::unique_ptr<WebviewWindow>> graveyard_;
    std::atomic<bool> exit_requested_{false};
    std::atomic<int> exit_code_{0};
};

}  // namespace

std::unique_ptr<WindowShell> make_gtk_window_shell() { return std::make_unique<GtkWindowShell>(); }

}  // namespace kestrelon::platform
