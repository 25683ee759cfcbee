// Message boxes as non-modal GtkMessageDialogs: the loop keeps running while one is
// open, so several can be open at once and a worker can wait for an answer.

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cassert>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/gtk/main_context.h"
#include "platform/gtk/webview_window.h"
#include "platform/gtk/gtk_facilities.h"

namespace kestrelon::platform {
namespace {

struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    bool done = false;
    bool ok = false;
};

class GtkDialogs;

struct Pending {
    GtkDialogs* dialogs;
    std::function<void(bool ok)> on_answer;  // none for a box nobody waits for
};

void on_response(GtkDialog* dialog, gint response, gpointer data);

// Brings a box to the front. Window managers refuse to raise a window for a request that
// carries no time (they take it for focus stealing), and what asks here is no event of
// the box's own: the X server's current time stands in for it.
void present(GtkWidget* box) {
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* window = gtk_widget_get_window(box);
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
#endif
    gtk_window_present_with_time(GTK_WINDOW(box), time);
}

class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(WindowShell* shell) : shell_(shell) {}

    void show(const MessageBox& box) override {
        queue_on_main_context([this, box] { open_box(box, nullptr); });
    }

    bool ask(const MessageBox& box) override {
        // On the UI thread the wait below could never end: a caller's fault, which a debug
        // build stops at; a release build answers false without showing the box.
        bool on_ui_thread = g_main_context_is_owner(g_main_context_default());
        assert(!on_ui_thread);
        if (on_ui_thread) return false;
        auto answer = std::make_shared<Answer>();
        queue_on_main_context([this, box, answer] {
            open_box(box, [answer](bool ok) {
                std::lock_guard lock(answer->mutex);
                answer->done = true;
                answer->ok = ok;
                answer->given.notify_all();
            });
        });
        std::unique_lock lock(answer->mutex);
        answer->given.wait(lock, [&] { return answer->done; });
        return answer->ok;
    }

    void raise_questions() override {
        queue_on_main_context([this] {
            for (GtkWidget* question : questions_) present(question);
        });
    }

    // UI thread only: the box is gone.
    void closed(GtkWidget* dialog) { questions_.erase(dialog); }

private:
    // UI thread only. Every way of dismissing the box (a button, Escape, the window's
    // close) ends in one response, which destroys it.
    void open_box(const MessageBox& box, std::function<void(bool ok)> on_answer) {
        GtkWidget* dialog = gtk_message_dialog_new(
            nullptr, GtkDialogFlags(0), box.kind == MessageBox::Kind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
            box.buttons == MessageBox::Buttons::ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", box.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
        if (GtkWindow* owner = shown_window(box.owner)) {
            // Kept above the window by the window manager, and centred on it.
            gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
            gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
        } else {
            gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        }
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        if (on_answer) questions_.insert(dialog);
        auto* pending = new Pending{this, std::move(on_answer)};
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_widget_show(dialog);
    }

    // UI thread only. The top-level window of the shell's window `label` while it is shown.
    GtkWindow* shown_window(const std::string& label) const {
        if (label.empty() || shell_ == nullptr) return nullptr;
        auto* window = dynamic_cast<WebviewWindow*>(shell_->window(label));
        if (window == nullptr || !window->is_visible()) return nullptr;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()));
        return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    }

    WindowShell* shell_;
    std::set<GtkWidget*> questions_;  // UI thread only: the boxes that wait for an answer
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    pending->dialogs->closed(GTK_WIDGET(dialog));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (pending->on_answer) pending->on_answer(response == GTK_RESPONSE_OK);
}

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(WindowShell* shell) { return std::make_unique<GtkDialogs>(shell); }

}  // namespace kestrelon::platform
