// The Linux tray: an AppIndicator (StatusNotifierItem over D-Bus) with a GtkMenu. Any
// XEmbed fallback is the library's own affair; with no watcher the icon may not show,
// and a launch without arguments still brings the window back.
//
// - Id, title (the tooltip's stand-in: the protocol's hosts show the title), menu.
// - The image is written as a PNG into a per-user folder given as the icon theme path.
// - There is no left-click event. The protocol's secondary activation (a middle click)
//   is the nearest thing and is reported as `left_up`; hosts open the menu themselves,
//   so `menu_on_left_click` cannot be honoured either way.
// - The first plain item is the secondary activation's target (the indicator needs one
//   in its menu); a D-Bus filter tells that activation apart from a click on the item.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "platform/posix/linux_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {

namespace {

class GtkCheckItem final : public TrayCheckItem {
public:
    GtkCheckItem(GtkCheckMenuItem* item, gulong handler) : item_(item), handler_(handler) {
        g_object_ref_sink(item_);
    }
    ~GtkCheckItem() override { g_object_unref(item_); }

    // Setting the mark re-emits "activate"; blocked so the toggle does not run again.
    Result<> set_checked(bool checked) override {
        g_signal_handler_block(item_, handler_);
        gtk_check_menu_item_set_active(item_, checked ? TRUE : FALSE);
        g_signal_handler_unblock(item_, handler_);
        return {};
    }

private:
    GtkCheckMenuItem* item_;
    gulong handler_;
};

// The secondary activation (a middle click) arrives as a D-Bus call that the indicator
// answers by activating its target item, exactly as a menu click would. Watching the
// incoming calls tells the two apart; runs on GDBus's worker thread.
GDBusMessage* note_secondary_activation(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data);

// One registered icon; lives until the process ends, as the icon stays registered.
struct Indicator {
    std::function<void(TrayIconEvent)> on_icon_event;
    std::function<void(const std::string&)> on_menu;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GtkWidget* secondary_target = nullptr;
    std::atomic<bool> secondary_pending{false};
    GDBusConnection* bus = nullptr;
    guint filter = 0;
    std::filesystem::path icon_dir;
    std::map<std::string, std::shared_ptr<GtkCheckItem>, std::less<>> checks;

    void watch_secondary_activation() {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus != nullptr) filter = g_dbus_connection_add_filter(bus, note_secondary_activation, this, nullptr);
    }

    ~Indicator() {
        if (bus != nullptr) {
            g_dbus_connection_remove_filter(bus, filter);
            g_object_unref(bus);
        }
        if (indicator != nullptr) g_object_unref(indicator);
    }
};

GDBusMessage* note_secondary_activation(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") == 0 &&
        g_str_has_prefix(g_dbus_message_get_path(message), "/org/ayatana/NotificationItem/")) {
        const char* member = g_dbus_message_get_member(message);
        if (g_strcmp0(member, "SecondaryActivate") == 0 || g_strcmp0(member, "XAyatanaSecondaryActivate") == 0) {
            static_cast<Indicator*>(data)->secondary_pending.store(true);
        }
    }
    return message;
}

struct ItemCallback {
    Indicator* owner;
    std::string id;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* callback = static_cast<ItemCallback*>(data);
    Indicator* owner = callback->owner;
    if (GTK_WIDGET(item) == owner->secondary_target && owner->secondary_pending.exchange(false)) {
        if (owner->on_icon_event) owner->on_icon_event(TrayIconEvent::left_up);
        return;
    }
    if (owner->on_menu) owner->on_menu(callback->id);
}

void delete_callback(gpointer data, GClosure*) { delete static_cast<ItemCallback*>(data); }

std::string take_message(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// The image goes to one fixed per-user folder (the runtime folder, private to the user
// and emptied at logout), replaced on each start, so runs leave nothing behind.
Result<std::filesystem::path> write_icon(const RgbaImage& image, const std::string& name) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return fail("invalid tray icon image");
    }
    std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / (name + "-tray");
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return fail(last_os_error());

    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                  image.width * 4);
    g_bytes_unref(bytes);
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) return fail(take_message(error));
    // Written through a temporary file and a rename: a host may be reading the old one.
    std::string file = (folder / (name + ".png")).string();
    gboolean written = g_file_set_contents(file.c_str(), png, static_cast<gssize>(png_size), &error);
    g_free(png);
    if (!written) return fail(take_message(error));
    return folder;
}

class AppIndicatorTray final : public Tray {
public:
    // UI thread only.
    Result<TrayHandle> create(const TraySpec& spec) override {
        auto owner = std::make_unique<Indicator>();
        owner->on_icon_event = spec.on_icon_event;
        owner->on_menu = spec.on_menu;

        std::string icon_name;
        if (spec.icon) {
            auto dir = write_icon(*spec.icon, spec.id);
            if (!dir) return fail(dir.error());
            owner->icon_dir = *dir;
            icon_name = spec.id;
        }

        GtkWidget* menu = gtk_menu_new();
        GtkWidget* open_item = nullptr;  // the first plain item: the secondary activation's target
        for (const auto& entry : spec.menu) {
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
            if (entry.kind != TrayMenuEntry::Kind::separator) {
                gulong handler = g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                                                       new ItemCallback{owner.get(), entry.id}, delete_callback,
                                                       GConnectFlags{});
                if (entry.kind == TrayMenuEntry::Kind::check) {
                    owner->checks[entry.id] = std::make_shared<GtkCheckItem>(GTK_CHECK_MENU_ITEM(widget), handler);
                }
            }
            if (entry.kind == TrayMenuEntry::Kind::item && open_item == nullptr) open_item = widget;
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_widget_show_all(menu);
        owner->menu = menu;

        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        owner->indicator = app_indicator_new(spec.id.c_str(), icon_name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!owner->icon_dir.empty()) {
            app_indicator_set_icon_theme_path(owner->indicator, owner->icon_dir.c_str());
        }
        app_indicator_set_title(owner->indicator, spec.tooltip.c_str());
        app_indicator_set_menu(owner->indicator, GTK_MENU(menu));
        if (open_item != nullptr) app_indicator_set_secondary_activate_target(owner->indicator, open_item);
        owner->secondary_target = open_item;
        owner->watch_secondary_activation();
        app_indicator_set_status(owner->indicator, APP_INDICATOR_STATUS_ACTIVE);
        G_GNUC_END_IGNORE_DEPRECATIONS

        TrayHandle handle;
        Indicator* raw = owner.get();
        handle.check_item = [raw](const std::string& id) -> std::shared_ptr<TrayCheckItem> {
            auto it = raw->checks.find(id);
            return it == raw->checks.end() ? nullptr : it->second;
        };
        indicators_.push_back(std::move(owner));
        return handle;
    }

private:
    std::vector<std::unique_ptr<Indicator>> indicators_;
};

}  // namespace

std::unique_ptr<Tray> make_appindicator_tray() { return std::make_unique<AppIndicatorTray>(); }

}  // namespace kestrelon::platform
