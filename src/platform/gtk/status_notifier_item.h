#pragma once
// One org.kde.StatusNotifierItem on the session bus: the object, a bus name of its own,
// and its registration with whichever org.kde.StatusNotifierWatcher is on the bus, made
// again each time a watcher appears. Everything runs on the UI thread: the object is
// exported and the names are watched there, and GDBus calls back on that thread.

#include <gio/gio.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "support/result.h"

namespace kestrelon::platform {

class StatusNotifierItem {
public:
    struct Look {
        std::string id;
        std::string title;
        std::string tooltip;
        std::vector<RgbaImage> images;  // every size the icon comes in; may be empty
        std::string menu_path;          // a com.canonical.dbusmenu object on the same bus
        bool item_is_menu = false;      // true: hosts open the menu on a left click too
    };
    struct Handlers {
        std::function<void()> activate;                  // the host's primary action: a left click
        std::function<void()> secondary_activate;        // usually a middle click
        std::function<void(int x, int y)> context_menu;  // a host that shows no menu itself
        // True once a watcher has the item; false while none is on the bus, when it
        // refused the item or went away.
        std::function<void(bool held)> held;
    };

    StatusNotifierItem(Look look, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Exports the item at `path` and starts looking for a watcher. `held` is called once
    // the bus has answered, and again at every change. The `sequence`th item of the
    // process (from 1) takes the bus name org.kde.StatusNotifierItem-<pid>-<sequence>.
    Result<> start(GDBusConnection* bus, const std::string& path, int sequence);

    // Answers carrying the pixmaps (GetAll, Get of IconPixmap) go out one at a time, each
    // once the one before has been written to the bus; this many wait their turn at most,
    // and a call beyond them is refused (LimitsExceeded). So however many such calls a
    // client queues, one answer's worth of memory is in flight.
    static constexpr std::size_t max_waiting_answers = 16;

    // For the vtable's and the name watchers' trampolines only.
    void handle_call(const char* interface, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation);
    void name_acquired();
    void name_refused();
    void watcher_appeared();
    void watcher_vanished();
    void registered(bool accepted, const std::string& error);
    void flushed();

private:
    void try_register();
    void cancel_pending();
    GVariant* property(std::string_view name) const;
    GVariant* new_property(std::string_view name) const;  // floating; not the pixmaps
    void answer_properties(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void answer_in_turn(GDBusMethodInvocation* invocation, GVariant* reply);
    void send_next_answer();

    struct Waiting {
        GDBusMethodInvocation* invocation;
        GVariant* reply;
    };

    Look look_;
    Handlers handlers_;
    GVariant* pixmaps_ = nullptr;
    GVariant* all_properties_ = nullptr;  // GetAll's answer, made once: nothing here changes
    std::deque<Waiting> waiting_;
    GCancellable* flushing_ = nullptr;  // while an answer with the pixmaps is being written
    GDBusConnection* bus_ = nullptr;
    std::string path_;
    std::string name_;
    guint registration_ = 0;
    guint owner_ = 0;
    guint watch_ = 0;
    bool name_ready_ = false;
    bool watcher_ = false;
    bool refusal_said_ = false;
    GCancellable* pending_ = nullptr;
};

}  // namespace kestrelon::platform
