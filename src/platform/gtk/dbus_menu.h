#pragma once
// A flat menu exported over D-Bus as com.canonical.dbusmenu, the menu protocol that
// StatusNotifierItem hosts read. On the bus the root is id 0 and each entry's id is its
// position plus one. Everything runs on the UI thread: the object is exported there and
// GDBus delivers its calls to that thread's main context.

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "support/result.h"

namespace kestrelon::platform {

class DbusMenu {
public:
    // What one call may list: hosts ask for a handful of each. A call that lists more
    // is refused (LimitsExceeded) before anything is made for it.
    static constexpr std::size_t max_ids_per_call = 256;
    static constexpr std::size_t max_names_per_call = 64;
    static constexpr std::size_t max_events_per_call = 64;

    // `on_click` gets the position of an entry a host clicked; separators and disabled
    // entries are never reported. Clicks are acted on once the calls already queued
    // have been answered, and the clicks on one entry until then are one click: a
    // burst of them (a host repeating itself, or a client flooding the menu) toggles a
    // check entry once, as one click of the user's would.
    DbusMenu(std::vector<TrayMenuEntry> entries, std::function<void(std::size_t position)> on_click);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Exports the menu at `path` on `bus` (kept referenced until destruction).
    Result<> export_on(GDBusConnection* bus, const char* path);

    // Sets a check entry's mark and tells the hosts, even when the mark was already
    // there: a host may have flipped its own copy when the entry was clicked.
    void set_checked(std::size_t position, bool checked);

    // For the generated vtable's trampolines only.
    void handle_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* property(const char* name);

private:
    // `wanted` is a set of property bits (dbus_menu.cpp).
    GVariant* layout_node(int id, int depth, unsigned wanted) const;
    GVariant* properties_of(int id, unsigned wanted) const;
    bool known(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= entries_.size(); }
    bool clickable(int id) const;
    void click(int id);
    void act_on_clicks();

    std::vector<TrayMenuEntry> entries_;
    std::function<void(std::size_t)> on_click_;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    std::string path_;
    guint revision_ = 1;  // the layout's; it never changes once exported
    std::vector<bool> clicked_;            // by position: a click waits to be acted on
    std::vector<std::size_t> click_order_;  // those positions, first click first
    guint clicks_source_ = 0;
};

}  // namespace kestrelon::platform
