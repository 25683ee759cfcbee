// GtkStatusIcon is deprecated in GTK 3 but is still the toolkit's only way into an
// XEmbed tray; every call to it sits inside the deprecation guards.
//
// GtkStatusIcon activates on the left button's press; the press is swallowed here so
// that, as everywhere else, the release is the click, and a double click's second press
// does nothing of its own. Its `activate` then only comes from the keyboard.

#include "platform/gtk/xembed_icon.h"

#include <algorithm>
#include <utility>

namespace kestrelon::platform {

namespace {

gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer icon) {
    return static_cast<XembedIcon*>(icon)->pressed(event);
}
gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer icon) {
    return static_cast<XembedIcon*>(icon)->released(event);
}
void on_activate(GtkStatusIcon*, gpointer icon) { static_cast<XembedIcon*>(icon)->activated(); }
void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer icon) { static_cast<XembedIcon*>(icon)->menu_requested(); }
gboolean on_size_changed(GtkStatusIcon*, gint size, gpointer icon) {
    static_cast<XembedIcon*>(icon)->size_changed(size);
    return FALSE;  // GTK scales the chosen image when its size is not exact
}

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                  image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

XembedIcon::XembedIcon(std::string name, std::string tooltip, const std::vector<RgbaImage>& images, GtkMenu* menu,
                       Handlers handlers)
    : name_(std::move(name)), tooltip_(std::move(tooltip)), menu_(menu), handlers_(std::move(handlers)) {
    for (const RgbaImage& image : images) images_.push_back(pixbuf_of(image));
    std::sort(images_.begin(), images_.end(),
              [](GdkPixbuf* a, GdkPixbuf* b) { return gdk_pixbuf_get_width(a) < gdk_pixbuf_get_width(b); });
}

XembedIcon::~XembedIcon() {
    if (icon_ != nullptr) {
        g_signal_handlers_disconnect_by_data(icon_, this);
        g_object_unref(icon_);
    }
    for (GdkPixbuf* image : images_) g_object_unref(image);
}

void XembedIcon::set_visible(bool visible) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (icon_ == nullptr) {
        if (!visible) return;
        icon_ = gtk_status_icon_new();
        gtk_status_icon_set_name(icon_, name_.c_str());  // before it is embedded: the plug's WM_CLASS
        gtk_status_icon_set_title(icon_, tooltip_.c_str());
        gtk_status_icon_set_tooltip_text(icon_, tooltip_.c_str());
        size_changed(gtk_status_icon_get_size(icon_));
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_press), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_release), this);
        g_signal_connect(icon_, "activate", G_CALLBACK(on_activate), this);
        g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
        g_signal_connect(icon_, "size-changed", G_CALLBACK(on_size_changed), this);
    }
    gtk_status_icon_set_visible(icon_, visible ? TRUE : FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean XembedIcon::pressed(GdkEventButton* event) { return event->button == GDK_BUTTON_PRIMARY ? TRUE : FALSE; }

gboolean XembedIcon::released(GdkEventButton* event) {
    if (event->button == GDK_BUTTON_MIDDLE) {
        if (handlers_.other) handlers_.other();
        return FALSE;
    }
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    // A press dragged off the icon before the release is no click.
    GdkRectangle area{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    bool placed = gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    bool inside = !placed || (event->x_root >= area.x && event->x_root < area.x + area.width &&
                              event->y_root >= area.y && event->y_root < area.y + area.height);
    if (inside && handlers_.primary) handlers_.primary();
    return TRUE;
}

void XembedIcon::activated() {
    if (handlers_.primary) handlers_.primary();
}

void XembedIcon::menu_requested() {
    // The triggering press or key is the current event, which places and grabs the menu.
    gtk_menu_popup_at_pointer(menu_, nullptr);
    if (handlers_.other) handlers_.other();
}

void XembedIcon::size_changed(int size) {
    if (images_.empty() || icon_ == nullptr) return;
    // The smallest image that fills the tray's slot, else the largest there is.
    GdkPixbuf* chosen = images_.back();
    for (GdkPixbuf* image : images_) {
        if (gdk_pixbuf_get_width(image) >= size) {
            chosen = image;
            break;
        }
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_pixbuf(icon_, chosen);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace kestrelon::platform
