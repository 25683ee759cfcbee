// The pieces on screen live in kestrelon-gtk.so beside this module: GTK and WebKit take
// tens of milliseconds to load, which a launch that shows nothing (an installer mode, a
// "--quit" with nobody to quit) never pays, and which a start spends while its engine
// is already starting.

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {
namespace {

constexpr char gtk_module_name[] = "kestrelon-gtk.so";
constexpr char gtk_module_entry[] = "kestrelon_gtk_facilities";

void* gtk_module = nullptr;  // once loaded, for good

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool present(const std::filesystem::path& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0;
}

// Where GDK looks for a Wayland compositor or a broadway server given no name.
std::filesystem::path gdk_runtime_folder() {
    if (set("XDG_RUNTIME_DIR")) return std::getenv("XDG_RUNTIME_DIR");
    if (set("XDG_CACHE_HOME")) return std::getenv("XDG_CACHE_HOME");
    if (set("HOME")) return std::filesystem::path(std::getenv("HOME")) / ".cache";
    return {};
}

}  // namespace

Result<> load_gtk_module(Platform& platform) {
    // Beside the module this code is in (the desktop module, or a test's executable).
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&load_gtk_module), &self) == 0 || self.dli_fname == nullptr) {
        return fail("cannot find the folder of the desktop module");
    }
    std::filesystem::path path = std::filesystem::path(self.dli_fname).parent_path() / gtk_module_name;
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) return fail(std::string("cannot load the window shell module: ") + dlerror());
    using Entry = void (*)(Platform&);
    auto entry = reinterpret_cast<Entry>(dlsym(module, gtk_module_entry));
    if (entry == nullptr) return fail(std::string("cannot load the window shell module: ") + dlerror());
    gtk_module = module;
    entry(platform);
    return {};
}

void* gtk_module_symbol(const char* name) { return gtk_module != nullptr ? dlsym(gtk_module, name) : nullptr; }

Result<> check_display_reachable() {
    // Only the plain case is decided here: nothing names a display and no server waits
    // where GDK would look by default. Anything else is for GTK itself to try.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "BROADWAY_DISPLAY", "GDK_BACKEND"}) {
        if (set(name)) return {};
    }
    std::filesystem::path runtime = gdk_runtime_folder();
    if (present(runtime / "wayland-0") || present(runtime / "broadway1.socket")) return {};
    // GTK's own words for the same failure (the window shell's build).
    return fail("cannot open display: ");
}

}  // namespace kestrelon::platform
