// The Linux tray: an AppIndicator (StatusNotifierItem over D-Bus, XEmbed when no
// watcher runs) with a GtkMenu.
//
// - Id, title (the tooltip's stand-in: the protocol's hosts show the title), menu.
// - The image is written as a PNG into a private folder given as the icon theme path.
// - There is no left-click event. The protocol's secondary activation (a middle click)
//   is the nearest thing and is reported as `left_up`; hosts open the menu themselves,
//   so `menu_on_left_click` cannot be honoured either way.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "platform/posix/linux_backend.h"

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

// One registered icon; lives until the process ends, as the icon stays registered.
struct Indicator {
    std::function<void(TrayIconEvent)> on_icon_event;
    std::function<void(const std::string&)> on_menu;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::filesystem::path icon_dir;
    std::map<std::string, std::shared_ptr<GtkCheckItem>, std::less<>> checks;

    ~Indicator() {
        if (indicator != nullptr) g_object_unref(indicator);
        if (!icon_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(icon_dir, ignored);
        }
    }
};

struct ItemCallback {
    Indicator* owner;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* callback = static_cast<ItemCallback*>(data);
    if (callback->owner->on_menu) callback->owner->on_menu(callback->id);
}

// "activate-item" without "activate" is what the secondary activation produces on the
// target item: a menu click always emits "activate".
void on_secondary_activate(GtkMenuItem*, gpointer data) {
    auto* owner = static_cast<Indicator*>(data);
    if (owner->on_icon_event) owner->on_icon_event(TrayIconEvent::left_up);
}

void delete_callback(gpointer data, GClosure*) { delete static_cast<ItemCallback*>(data); }

Result<std::filesystem::path> write_icon(const RgbaImage& image, const std::string& name) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        return fail("invalid tray icon image");
    }
    GError* error = nullptr;
    gchar* dir = g_dir_make_tmp("kestrelon-tray-XXXXXX", &error);
    if (dir == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return fail(text);
    }
    std::filesystem::path folder(dir);
    g_free(dir);

    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                  image.width * 4);
    g_bytes_unref(bytes);
    std::string file = (folder / (name + ".png")).string();
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error->message;
        g_error_free(error);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return fail(text);
    }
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
        GtkWidget* first_item = nullptr;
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
                if (first_item == nullptr) first_item = widget;
            }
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
        if (first_item != nullptr) {
            // The middle click activates the first item; its "activate-item" tells it apart.
            app_indicator_set_secondary_activate_target(owner->indicator, first_item);
            g_signal_connect(first_item, "activate-item", G_CALLBACK(on_secondary_activate), owner.get());
        }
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
