// The GTK module's entries, called by the desktop module once a start needs the screen.
// Both modules are built from the same sources and headers, so the records passed here
// are the same on either side.

#include <optional>

#include "platform/default_icon.h"
#include "platform/gtk/gtk_facilities.h"

extern "C" __attribute__((visibility("default"))) void kestrelon_gtk_facilities(
    kestrelon::platform::Platform& platform) {
    kestrelon::platform::add_gtk_facilities(platform);
}

extern "C" __attribute__((visibility("default"))) std::optional<kestrelon::platform::RgbaImage>
kestrelon_gtk_default_window_icon() {
    return kestrelon::platform::load_default_window_icon();
}
