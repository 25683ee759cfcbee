// The Linux tray: a StatusNotifierItem of our own on the session bus with its menu
// exported as com.canonical.dbusmenu, and an XEmbed icon (GtkStatusIcon) whenever no
// watcher holds the item: none on the bus, none on a bus that cannot be reached, one that
// went away or refused the item. When a watcher appears the item is registered with it
// and the XEmbed icon is withdrawn.
//
// - A host's Activate (its left click) and a left-button release on the XEmbed icon are
//   `left_up`; SecondaryActivate, ContextMenu and the XEmbed icon's other buttons are
//   `other`.
// - ItemIsMenu follows `menu_on_left_click`: hosts that see it false keep the left click
//   for Activate and open the menu on a right click. A host that draws no menu of its
//   own calls ContextMenu and gets the same menu as a GtkMenu at the point it names.
// - The image goes out at several sizes, each decoded from the application icon's source
//   (the image handed in is that icon at one size); when the source cannot be read, the
//   handed image alone.
// - One model feeds the exported menu and the GtkMenu, so a mark set after a toggle shows
//   in both.
// - The tray has a connection of its own to the session bus, which never ends the
//   process: when the bus closes it (the bus went away, or dropped us) the icon moves to
//   the XEmbed tray, and the item is exported and registered again once a connection to
//   the same address can be made, tried after 1 s, then at doubling intervals up to 30 s.
// Everything runs on the UI thread: GDBus delivers calls and name changes to the main
// context of the thread that exported the objects, which is this one.

#include <gtk/gtk.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/dbus_menu.h"
#include "platform/gtk/png_icon.h"
#include "platform/gtk/status_notifier_item.h"
#include "platform/gtk/xembed_icon.h"
#include "platform/native.h"
#include "platform/gtk/gtk_facilities.h"

namespace kestrelon::platform {

namespace {

// What panels commonly draw, small to high-density.
constexpr int icon_sides[] = {16, 22, 24, 32, 48, 64, 128};

// A menu popped up for ContextMenu has no event of its own to be placed and to grab
// with; a press at the host's point stands in. A menu that is up already stays as it is:
// each popup takes the grabs again, and a client that keeps asking would make every
// later one slower.
void popup_menu_at(GtkMenu* menu, int x, int y) {
    if (gtk_widget_get_mapped(GTK_WIDGET(menu))) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* root = gdk_get_default_root_window();
    if (display == nullptr || root == nullptr) return;
    int scale = gdk_window_get_scale_factor(root);  // the host gives device pixels
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(root));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = event->button.x_root = x / scale;
    event->button.y = event->button.y_root = y / scale;
    event->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    GdkRectangle point{x / scale, y / scale, 1, 1};
    gtk_menu_popup_at_rect(menu, root, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
    gdk_event_free(event);
}

// One icon; lives until the tray is destroyed, as the icon stays registered.
struct TrayIcon {
    std::function<void(TrayIconEvent)> on_icon_event;
    std::function<void(const std::string&)> on_menu;
    std::vector<TrayMenuEntry> entries;
    bool menu_on_left_click = false;
    std::thread::id ui_thread = std::this_thread::get_id();
    GtkWidget* menu = nullptr;
    std::vector<GtkWidget*> widgets;  // by position in `entries`
    std::vector<gulong> activate_handlers;
    // What the item is exported with, again after a lost bus.
    std::string id;
    std::string tooltip;
    std::vector<RgbaImage> images;
    int sequence = 1;
    std::unique_ptr<DbusMenu> dbus_menu;
    std::unique_ptr<StatusNotifierItem> item;
    std::unique_ptr<XembedIcon> xembed;

    ~TrayIcon() {
        item.reset();
        dbus_menu.reset();
        xembed.reset();
        if (menu != nullptr) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
    }

    void icon_event(TrayIconEvent event) const {
        if (on_icon_event) on_icon_event(event);
    }

    void chosen(std::size_t position) const {
        if (on_menu) on_menu(entries[position].id);
    }

    void primary() {
        if (!menu_on_left_click) return icon_event(TrayIconEvent::left_up);
        gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
        icon_event(TrayIconEvent::other);
    }

    // Exports the menu and the item on `bus` and looks for a watcher; the XEmbed icon
    // shows until one takes the item.
    Result<> attach(GDBusConnection* bus) {
        std::string path = "/StatusNotifierItem" + (sequence == 1 ? std::string() : std::to_string(sequence));
        std::string menu_path = path + "/Menu";
        dbus_menu = std::make_unique<DbusMenu>(entries, [this](std::size_t position) { chosen(position); });
        if (auto exported = dbus_menu->export_on(bus, menu_path.c_str()); !exported) {
            dbus_menu.reset();
            return fail(exported.error());
        }
        item = std::make_unique<StatusNotifierItem>(
            StatusNotifierItem::Look{.id = id,
                                     .title = tooltip,
                                     .tooltip = tooltip,
                                     .images = images,
                                     .menu_path = menu_path,
                                     .item_is_menu = menu_on_left_click},
            StatusNotifierItem::Handlers{
                .activate = [this] { icon_event(TrayIconEvent::left_up); },
                .secondary_activate = [this] { icon_event(TrayIconEvent::other); },
                .context_menu =
                    [this](int x, int y) {
                        popup_menu_at(GTK_MENU(menu), x, y);
                        icon_event(TrayIconEvent::other);
                    },
                .held = [this](bool held) { xembed->set_visible(!held); }});
        if (auto started = item->start(bus, path, sequence); !started) {
            detach();
            return fail(started.error());
        }
        return {};
    }

    // The bus is gone: the XEmbed icon stands in.
    void detach() {
        item.reset();
        dbus_menu.reset();
        xembed->set_visible(true);
    }

    void set_checked(std::size_t position, bool checked) {
        assert(std::this_thread::get_id() == ui_thread);
        entries[position].checked = checked;
        // Setting the mark emits "activate"; blocked so the toggle does not run again.
        auto* item_widget = GTK_CHECK_MENU_ITEM(widgets[position]);
        g_signal_handler_block(item_widget, activate_handlers[position]);
        gtk_check_menu_item_set_active(item_widget, checked ? TRUE : FALSE);
        g_signal_handler_unblock(item_widget, activate_handlers[position]);
        if (dbus_menu) dbus_menu->set_checked(position, checked);
    }
};

class CheckItem final : public TrayCheckItem {
public:
    CheckItem(TrayIcon* icon, std::size_t position) : icon_(icon), position_(position) {}
    Result<> set_checked(bool checked) override {
        icon_->set_checked(position_, checked);
        return {};
    }

private:
    TrayIcon* icon_;
    std::size_t position_;
};

struct ItemCallback {
    TrayIcon* icon;
    std::size_t position;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* callback = static_cast<ItemCallback*>(data);
    callback->icon->chosen(callback->position);
}

void delete_callback(gpointer data, GClosure*) { delete static_cast<ItemCallback*>(data); }

void build_menu(TrayIcon& icon) {
    icon.menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    for (std::size_t position = 0; position < icon.entries.size(); ++position) {
        const TrayMenuEntry& entry = icon.entries[position];
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
            case TrayMenuEntry::Kind::separator:
                widget = gtk_separator_menu_item_new();
                break;
            case TrayMenuEntry::Kind::check:
                widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked ? TRUE : FALSE);
                break;
            case TrayMenuEntry::Kind::item:
                widget = gtk_menu_item_new_with_label(entry.label.c_str());
                break;
        }
        gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
        gulong handler = 0;
        if (entry.kind != TrayMenuEntry::Kind::separator) {
            handler = g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                                            new ItemCallback{&icon, position}, delete_callback, GConnectFlags{});
        }
        icon.widgets.push_back(widget);
        icon.activate_handlers.push_back(handler);
        gtk_menu_shell_append(GTK_MENU_SHELL(icon.menu), widget);
    }
    gtk_widget_show_all(icon.menu);
}

Result<std::vector<RgbaImage>> icon_images(const TraySpec& description) {
    if (!description.icon) return std::vector<RgbaImage>{};
    const RgbaImage& given = *description.icon;
    if (given.width <= 0 || given.height <= 0 ||
        given.pixels.size() != static_cast<std::size_t>(given.width) * static_cast<std::size_t>(given.height) * 4) {
        return fail("invalid tray icon image");
    }
    std::vector<RgbaImage> images = load_application_icon_sizes(icon_sides);
    if (images.empty()) images.push_back(given);
    return images;
}

constexpr auto connection_flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
constexpr guint first_retry_seconds = 1;
constexpr guint last_retry_seconds = 30;

class StatusNotifierTray final : public Tray {
public:
    ~StatusNotifierTray() override {
        if (retry_source_ != 0) g_source_remove(retry_source_);
        if (connecting_ != nullptr) {
            g_cancellable_cancel(connecting_);
            g_object_unref(connecting_);
        }
        icons_.clear();
        drop_bus();
    }

    // UI thread only.
    Result<TrayHandle> create(const TraySpec& description) override {
        auto images = icon_images(description);
        if (!images) return fail(images.error());

        auto icon = std::make_unique<TrayIcon>();
        TrayIcon* raw = icon.get();
        raw->on_icon_event = description.on_icon_event;
        raw->on_menu = description.on_menu;
        raw->entries = description.menu;
        raw->menu_on_left_click = description.menu_on_left_click;
        raw->id = description.id;
        raw->tooltip = description.tooltip;
        raw->images = *images;
        raw->sequence = static_cast<int>(icons_.size()) + 1;
        build_menu(*raw);
        raw->xembed = std::make_unique<XembedIcon>(
            description.id, description.tooltip, *images, GTK_MENU(raw->menu),
            XembedIcon::Handlers{.primary = [raw] { raw->primary(); },
                                 .other = [raw] { raw->icon_event(TrayIconEvent::other); }});

        if (connect_bus()) {
            if (auto attached = raw->attach(bus_); !attached) return fail(attached.error());
        } else {
            raw->xembed->set_visible(true);
        }

        TrayHandle handle;
        handle.check_item = [raw](const std::string& id) -> std::shared_ptr<TrayCheckItem> {
            for (std::size_t position = 0; position < raw->entries.size(); ++position) {
                const TrayMenuEntry& entry = raw->entries[position];
                if (entry.kind == TrayMenuEntry::Kind::check && entry.id == id) {
                    return std::make_shared<CheckItem>(raw, position);
                }
            }
            return nullptr;
        };
        icons_.push_back(std::move(icon));
        return handle;
    }

    // For the signal and callback trampolines only.
    void bus_closed(GError* error) {
        write_stderr_line(std::string("kestrelon: warning: the tray lost the session bus (") +
                          (error != nullptr ? error->message : "closed") +
                          "); the icon is in the XEmbed tray until the bus is back");
        for (auto& icon : icons_) icon->detach();
        drop_bus();
        retry_delay_ = first_retry_seconds;
        schedule_retry();
    }

    void retry() {
        retry_source_ = 0;
        connecting_ = g_cancellable_new();
        g_dbus_connection_new_for_address(address_.c_str(), connection_flags, nullptr, connecting_, on_connected,
                                          this);
    }

    void connected(GDBusConnection* bus) {
        g_clear_object(&connecting_);
        if (bus == nullptr) {
            retry_delay_ = std::min(retry_delay_ * 2, last_retry_seconds);
            return schedule_retry();
        }
        adopt(bus);
        for (auto& icon : icons_) {
            if (auto attached = icon->attach(bus_); !attached)
                write_stderr_line("kestrelon: warning: the tray icon could not go back on the session bus: " +
                                  attached.error().text);
        }
    }

private:
    // No session bus is no error: the XEmbed icon serves alone. A bus whose address is
    // known but cannot be reached yet is tried again later.
    bool connect_bus() {
        if (bus_ != nullptr || tried_) return bus_ != nullptr;
        tried_ = true;
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address == nullptr) {
            g_clear_error(&error);
            return false;
        }
        address_ = address;
        g_free(address);
        GDBusConnection* bus =
            g_dbus_connection_new_for_address_sync(address_.c_str(), connection_flags, nullptr, nullptr, &error);
        if (bus == nullptr) {
            g_clear_error(&error);
            retry_delay_ = first_retry_seconds;
            schedule_retry();
            return false;
        }
        adopt(bus);
        return true;
    }

    // Takes `bus` over (its reference included).
    void adopt(GDBusConnection* bus) {
        bus_ = bus;
        // A closed connection must never end the process, whatever GLib's default.
        g_dbus_connection_set_exit_on_close(bus_, FALSE);
        closed_handler_ = g_signal_connect(bus_, "closed", G_CALLBACK(on_closed), this);
    }

    void drop_bus() {
        if (bus_ == nullptr) return;
        g_signal_handler_disconnect(bus_, closed_handler_);
        g_clear_object(&bus_);
    }

    void schedule_retry() {
        retry_source_ = g_timeout_add_seconds(
            retry_delay_,
            [](gpointer tray) -> gboolean {
                static_cast<StatusNotifierTray*>(tray)->retry();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    static void on_closed(GDBusConnection*, gboolean, GError* error, gpointer tray) {
        static_cast<StatusNotifierTray*>(tray)->bus_closed(error);
    }

    // A cancelled attempt's tray may be gone already: only an uncancelled one reaches it.
    static void on_connected(GObject*, GAsyncResult* result, gpointer tray) {
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (!cancelled) static_cast<StatusNotifierTray*>(tray)->connected(bus);
    }

    GDBusConnection* bus_ = nullptr;
    gulong closed_handler_ = 0;
    std::string address_;
    bool tried_ = false;
    guint retry_delay_ = first_retry_seconds;
    guint retry_source_ = 0;
    GCancellable* connecting_ = nullptr;
    std::vector<std::unique_ptr<TrayIcon>> icons_;
};

}  // namespace

std::unique_ptr<Tray> make_status_notifier_tray() { return std::make_unique<StatusNotifierTray>(); }

}  // namespace kestrelon::platform
