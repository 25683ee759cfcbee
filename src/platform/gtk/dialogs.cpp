// Message boxes as non-modal GtkMessageDialogs: the loop keeps running while one is
// open, so several can be open at once and a worker can wait for an answer.

#include <gtk/gtk.h>

#include <cassert>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/gtk/main_context.h"
#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {
namespace {

struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    bool done = false;
    bool ok = false;
};

struct Pending {
    std::function<void(bool ok)> on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (pending->on_answer) pending->on_answer(response == GTK_RESPONSE_OK);
}

// UI thread only. Every way of dismissing the box (a button, Escape, the window's close)
// ends in one response, which destroys it.
void open_box(const MessageBox& box, std::function<void(bool ok)> on_answer) {
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GtkDialogFlags(0), box.kind == MessageBox::Kind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
        box.buttons == MessageBox::Buttons::ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(on_answer)});
    gtk_widget_show(dialog);
}

class GtkDialogs final : public Dialogs {
public:
    void show(const MessageBox& box) override {
        queue_on_main_context([box] { open_box(box, nullptr); });
    }

    bool ask(const MessageBox& box) override {
        // On the UI thread the wait below could never end: a caller's fault, which a debug
        // build stops at; a release build answers false without showing the box.
        bool on_ui_thread = g_main_context_is_owner(g_main_context_default());
        assert(!on_ui_thread);
        if (on_ui_thread) return false;
        auto answer = std::make_shared<Answer>();
        queue_on_main_context([box, answer] {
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
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace kestrelon::platform
