#pragma once
// The tray icon of the older XEmbed system tray (GtkStatusIcon), for sessions with no
// StatusNotifierWatcher. UI thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace kestrelon::platform {

class XembedIcon {
public:
    struct Handlers {
        std::function<void()> primary;  // a left-button release on the icon, or its keyboard activation
        std::function<void()> other;    // a right or a middle click
    };

    // `menu` opens on a right click; it must outlive the icon.
    XembedIcon(std::string name, std::string tooltip, const std::vector<RgbaImage>& images, GtkMenu* menu,
               Handlers handlers);
    ~XembedIcon();
    XembedIcon(const XembedIcon&) = delete;
    XembedIcon& operator=(const XembedIcon&) = delete;

    // The icon is made on the first show, so a session that never needs it has none.
    void set_visible(bool visible);

    // For the signal trampolines only.
    gboolean pressed(GdkEventButton* event);
    gboolean released(GdkEventButton* event);
    void activated();
    void menu_requested();
    void size_changed(int size);

private:
    std::string name_;
    std::string tooltip_;
    std::vector<GdkPixbuf*> images_;  // smallest first
    GtkMenu* menu_;
    Handlers handlers_;
    GtkStatusIcon* icon_ = nullptr;
};

}  // namespace kestrelon::platform
