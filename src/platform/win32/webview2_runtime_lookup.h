#pragma once
// Finding the installed WebView2 Runtime the way Microsoft's loader does, so the shell
// needs no file of its own beside the executable. Portable on purpose (no Windows
// header): it sees the machine only through RuntimeMachine, so its table of cases runs
// on Linux as well as under Wine. The order is written down in docs/windows.md.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrelon::platform::win32 {

enum class RegistryRoot { local_machine, current_user };

// On 64-bit Windows the updater, a 32-bit program, registers the runtime in the 32-bit
// view (the WOW6432Node keys); 32-bit Windows has only one view, which both name.
enum class RegistryView { view32, view64 };

// What the lookup may ask of the machine. Texts are UTF-8, paths use backslashes.
struct RuntimeMachine {
    // A string value, or nothing when the key or the value is missing or not a string.
    std::function<std::optional<std::string>(RegistryRoot, RegistryView, const std::string& key,
                                             const std::string& value)>
        registry_string;
    // An environment variable, or nothing when unset.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    std::function<bool(const std::string& path)> file_exists;
    std::string executable_dir;   // the folder of the running executable
    std::string executable_name;  // its file name, which names it in the administrators' policy
};

struct WebView2Runtime {
    enum class Kind {
        sdk_loader,     // Microsoft's WebView2Loader.dll, shipped beside the executable
        fixed_version,  // a runtime folder named by the variable or the policy
        evergreen,      // the installed, self-updating runtime
    };
    Kind kind = Kind::evergreen;
    std::string library;  // the loader, or the runtime's own client library
    std::string version;  // the registered version of an evergreen runtime
};

inline constexpr std::string_view webview2_download_address = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The oldest runtime that has every interface the window shell uses.
inline constexpr std::string_view webview2_minimum_version = "86.0.616.0";

// The runtime this machine offers, or an error saying what is missing.
Result<WebView2Runtime> find_webview2_runtime(const RuntimeMachine& machine);

}  // namespace kestrelon::platform::win32
