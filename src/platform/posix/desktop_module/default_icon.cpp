// In the desktop module the default window icon comes from the GTK module, which decodes
// it with the toolkit's own image loader at the toolkit's icon size. Only the tray asks
// for it, once the GTK module is loaded; before that there is nothing to show it on.

#include <optional>

#include "platform/default_icon.h"
#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {

std::optional<RgbaImage> load_default_window_icon() {
    using Loader = std::optional<RgbaImage> (*)();
    auto loader = reinterpret_cast<Loader>(gtk_module_symbol("kestrelon_gtk_default_window_icon"));
    if (loader == nullptr) return std::nullopt;
    return loader();
}

}  // namespace kestrelon::platform
