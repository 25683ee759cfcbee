#include "platform/win32/webview2_runtime_lookup.h"

#include <array>
#include <charconv>
#include <vector>

namespace kestrelon::platform::win32 {
namespace {

// The shell is built for x64 only; a runtime keeps one client library per architecture.
constexpr std::string_view client_library = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The updater's application ids: the WebView2 Runtime itself, then the Microsoft Edge
// channels whose browser can host a view too, most stable first.
constexpr std::array<std::string_view, 4> channel_ids{
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // WebView2 Runtime
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Edge Beta
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Edge Dev
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Edge Canary
};

struct Place {
    RegistryRoot root;
    RegistryView view;
};
// Per machine first, in both views, then per user (whose keys both views share).
constexpr std::array<Place, 3> places{{
    {RegistryRoot::local_machine, RegistryView::view32},
    {RegistryRoot::local_machine, RegistryView::view64},
    {RegistryRoot::current_user, RegistryView::view32},
}};

using Version = std::array<unsigned long, 4>;

// "120.0.2210.91"; anything else is no version.
std::optional<Version> parse_version(std::string_view text) {
    Version version{};
    for (std::size_t part = 0; part < version.size(); ++part) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version[part]);
        if (error != std::errc{} || end == text.data()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (part + 1 < version.size()) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) return std::nullopt;
    return version;
}

std::string join(std::string folder, std::string_view name) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder.push_back('\\');
    folder.append(name);
    return folder;
}

std::string last_component(std::string_view path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Windows compares paths without regard to case (ASCII is all the names here need).
bool contains_ignoring_case(std::string_view text, std::string_view part) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && lower(text[at + i]) == lower(part[i])) ++i;
        if (i == part.size()) return true;
    }
    return false;
}

bool is_absolute(std::string_view path) {
    bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || path.starts_with("\\\\");
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::string not_installed() {
    return "The WebView2 Runtime is not installed. Install it from Microsoft: " + std::string(webview2_download_address);
}

// A runtime folder named for this application: the variable first, then the
// administrators' policy, per machine before per user, this executable before "*".
std::optional<std::pair<std::string, std::string>> fixed_version_folder(const RuntimeMachine& machine) {
    if (auto folder = non_empty(machine.environment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"))) {
        return std::pair{*folder, std::string("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")};
    }
    static const std::string policy = "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
    for (RegistryRoot root : {RegistryRoot::local_machine, RegistryRoot::current_user}) {
        for (const std::string& name : {machine.executable_name, std::string("*")}) {
            if (name.empty()) continue;
            if (auto folder = non_empty(machine.registry_string(root, RegistryView::view64, policy, name))) {
                return std::pair{*folder, std::string("the BrowserExecutableFolder policy")};
            }
        }
    }
    return std::nullopt;
}

Result<WebView2Runtime> fixed_version_runtime(const RuntimeMachine& machine, std::string folder,
                                              const std::string& named_by) {
    if (!is_absolute(folder)) folder = join(machine.executable_dir, folder);
    // A browser's own folder cannot host views (the loader refuses it too).
    if (contains_ignoring_case(folder, "\\Edge\\Application")) {
        return fail("The WebView2 Runtime folder named by " + named_by + " (" + folder +
                    ") is a Microsoft Edge browser folder, which cannot host the console window.");
    }
    std::string library = join(folder, client_library);
    if (!machine.file_exists(library)) {
        return fail("The WebView2 Runtime folder named by " + named_by + " (" + folder + ") has no " +
                    std::string(client_library) + ".");
    }
    return WebView2Runtime{WebView2Runtime::Kind::fixed_version, std::move(library), {}};
}

// One registered copy of a runtime: its version folder and version.
struct Registration {
    std::string folder;
    std::string version;
};

// What one registry place says of one channel: the version folder the loader reads
// (ClientState's EBWebView), then the documented version (Clients' pv) in its location,
// which for the runtime itself defaults to the updater's own install folder.
std::vector<Registration> registrations(const RuntimeMachine& machine, std::string_view id, Place place) {
    std::vector<Registration> found;
    std::string client_state = "Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(id);
    if (auto folder = non_empty(machine.registry_string(place.root, place.view, client_state, "EBWebView"))) {
        found.push_back({*folder, last_component(*folder)});
    }
    std::string clients = "Software\\Microsoft\\EdgeUpdate\\Clients\\" + std::string(id);
    auto version = non_empty(machine.registry_string(place.root, place.view, clients, "pv"));
    if (!version) return found;
    auto location = non_empty(machine.registry_string(place.root, place.view, clients, "location"));
    if (!location && id == channel_ids.front()) {
        auto base = place.root == RegistryRoot::local_machine
                        ? non_empty(machine.environment("ProgramFiles(x86)"))
                        : non_empty(machine.environment("LOCALAPPDATA"));
        if (!base && place.root == RegistryRoot::local_machine) base = non_empty(machine.environment("ProgramFiles"));
        if (base) location = join(*base, "Microsoft\\EdgeWebView\\Application");
    }
    if (location) found.push_back({join(*location, *version), *version});
    return found;
}

}  // namespace

Result<WebView2Runtime> find_webview2_runtime(const RuntimeMachine& machine) {
    // A packager may ship Microsoft's own loader; it then decides everything.
    std::string loader = join(machine.executable_dir, "WebView2Loader.dll");
    if (machine.file_exists(loader)) return WebView2Runtime{WebView2Runtime::Kind::sdk_loader, loader, {}};

    if (auto fixed = fixed_version_folder(machine)) return fixed_version_runtime(machine, fixed->first, fixed->second);

    static const Version minimum = *parse_version(webview2_minimum_version);
    std::optional<Registration> missing_library, too_old;
    for (std::string_view id : channel_ids) {
        for (Place place : places) {
            for (const Registration& registration : registrations(machine, id, place)) {
                auto version = parse_version(registration.version);
                // "0.0.0.0" is what an uninstalled runtime leaves behind.
                if (!version || *version == Version{}) continue;
                if (*version < minimum) {
                    if (!too_old) too_old = registration;
                    continue;
                }
                std::string library = join(registration.folder, client_library);
                if (!machine.file_exists(library)) {
                    if (!missing_library) missing_library = Registration{library, registration.version};
                    continue;
                }
                return WebView2Runtime{WebView2Runtime::Kind::evergreen, std::move(library), registration.version};
            }
        }
    }
    if (missing_library) {
        return fail("The WebView2 Runtime " + missing_library->version + " is registered, but its library " +
                    missing_library->folder + " is missing. Install it again from Microsoft: " +
                    std::string(webview2_download_address));
    }
    if (too_old) {
        return fail("The WebView2 Runtime " + too_old->version + " is too old (" + std::string(webview2_minimum_version) +
                    " or later is needed). Update it from Microsoft: " + std::string(webview2_download_address));
    }
    return fail(not_installed());
}

}  // namespace kestrelon::platform::win32
