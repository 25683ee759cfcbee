// Finding the WebView2 Runtime on a machine described by a table: registry values,
// environment variables and files. Runs on every platform (the lookup is portable).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win32/webview2_runtime_lookup.h"

namespace kestrelon::platform::win32 {
namespace {

constexpr const char* runtime_id = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* beta_id = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const char* exe_dir = "C:\\Program Files\\Kestrelon";
constexpr const char* machine_folder = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
constexpr const char* user_folder = "C:\\Users\\me\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

constexpr RegistryRoot hklm = RegistryRoot::local_machine;
constexpr RegistryRoot hkcu = RegistryRoot::current_user;
constexpr RegistryView v32 = RegistryView::view32;
constexpr RegistryView v64 = RegistryView::view64;

struct Value {
    RegistryRoot root;
    RegistryView view;
    std::string key, name, data;
};

std::string clients(const char* id = runtime_id) { return std::string("Software\\Microsoft\\EdgeUpdate\\Clients\\") + id; }
std::string client_state(const char* id = runtime_id) {
    return std::string("Software\\Microsoft\\EdgeUpdate\\ClientState\\") + id;
}
std::string library(const std::string& version_folder) { return version_folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"; }
const std::string policy = "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";

struct Case {
    const char* name;
    std::vector<Value> registry;
    std::map<std::string, std::string> environment;
    std::set<std::string> files;
    // Either the library found, or the error text.
    std::string library;
    std::string error;
};

// The registry as the updater leaves it for one per-machine install: Clients' pv and
// location (the documented detection values) in the 32-bit view.
std::vector<Value> per_machine(const std::string& version, RegistryView view = v32) {
    return {{hklm, view, clients(), "pv", version}, {hklm, view, clients(), "location", machine_folder}};
}

std::vector<Value> plus(std::vector<Value> a, const std::vector<Value>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string not_installed =
    "The WebView2 Runtime is not installed. Install it from Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703";

std::vector<Case> cases() {
    const std::string machine_120 = std::string(machine_folder) + "\\120.0.2210.91";
    const std::string user_121 = std::string(user_folder) + "\\121.0.2277.83";
    const std::vector<Value> per_user_121 = {{hkcu, v32, clients(), "pv", "121.0.2277.83"},
                                             {hkcu, v32, clients(), "location", user_folder}};
    return {
        {"nothing at all", {}, {}, {}, "", not_installed},
        {"per machine, 32-bit view", per_machine("120.0.2210.91"), {}, {library(machine_120)}, library(machine_120), ""},
        {"per machine, 32-bit Windows' only view", per_machine("120.0.2210.91", v64), {}, {library(machine_120)},
         library(machine_120), ""},
        {"per user", per_user_121, {}, {library(user_121)}, library(user_121), ""},
        {"per machine comes before per user", plus(per_machine("120.0.2210.91"), per_user_121), {},
         {library(machine_120), library(user_121)}, library(machine_120), ""},
        {"an uninstalled per-machine runtime leaves 0.0.0.0; the per-user one is used",
         plus(per_machine("0.0.0.0"), per_user_121), {}, {library(user_121)}, library(user_121), ""},
        {"only 0.0.0.0 is not installed", per_machine("0.0.0.0"), {}, {}, "", not_installed},
        {"an empty or garbled version is no version",
         {{hklm, v32, clients(), "pv", ""}, {hkcu, v32, clients(), "pv", "latest"}}, {}, {}, "", not_installed},
        {"the loader's own value, ClientState's EBWebView, comes first",
         plus({{hklm, v32, client_state(), "EBWebView", "D:\\Edge\\WebView\\119.0.2151.97"}}, per_machine("120.0.2210.91")),
         {}, {library("D:\\Edge\\WebView\\119.0.2151.97"), library(machine_120)},
         library("D:\\Edge\\WebView\\119.0.2151.97"), ""},
        {"no location: the updater's own folder for the runtime",
         {{hklm, v32, clients(), "pv", "120.0.2210.91"}}, {{"ProgramFiles(x86)", "C:\\Program Files (x86)"}},
         {library(machine_120)}, library(machine_120), ""},
        {"no location per user: the user's local folder",
         {{hkcu, v32, clients(), "pv", "121.0.2277.83"}}, {{"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"}},
         {library(user_121)}, library(user_121), ""},
        {"a registered runtime whose library is gone is passed over", plus(per_machine("120.0.2210.91"), per_user_121),
         {}, {library(user_121)}, library(user_121), ""},
        {"only a runtime whose library is gone", per_machine("120.0.2210.91"), {}, {}, "",
         "The WebView2 Runtime 120.0.2210.91 is registered, but its library " + library(machine_120) +
             " is missing. Install it again from Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703"},
        {"too old a runtime", per_machine("85.0.564.68"), {}, {library(std::string(machine_folder) + "\\85.0.564.68")}, "",
         "The WebView2 Runtime 85.0.564.68 is too old (86.0.616.0 or later is needed). Update it from Microsoft: "
         "https://go.microsoft.com/fwlink/p/?LinkId=2124703"},
        {"a Microsoft Edge Beta can host the view",
         {{hkcu, v32, client_state(beta_id), "EBWebView", "C:\\Users\\me\\AppData\\Local\\Microsoft\\Edge Beta\\Application\\122.0.2365.16"}},
         {}, {library("C:\\Users\\me\\AppData\\Local\\Microsoft\\Edge Beta\\Application\\122.0.2365.16")},
         library("C:\\Users\\me\\AppData\\Local\\Microsoft\\Edge Beta\\Application\\122.0.2365.16"), ""},
        {"the runtime comes before a browser channel",
         plus({{hklm, v32, client_state(beta_id), "EBWebView", "C:\\Edge Beta\\122.0.2365.16"}}, per_user_121), {},
         {library("C:\\Edge Beta\\122.0.2365.16"), library(user_121)}, library(user_121), ""},
        {"a loader beside the executable decides everything", per_machine("120.0.2210.91"),
         {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Fixed"}},
         {std::string(exe_dir) + "\\WebView2Loader.dll", library(machine_120)}, std::string(exe_dir) + "\\WebView2Loader.dll",
         ""},
        {"the variable names a fixed-version runtime", per_machine("120.0.2210.91"),
         {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Fixed\\Runtime"}},
         {library("C:\\Fixed\\Runtime"), library(machine_120)}, library("C:\\Fixed\\Runtime"), ""},
        {"a relative folder is beside the executable", {}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "runtime"}},
         {library(std::string(exe_dir) + "\\runtime")}, library(std::string(exe_dir) + "\\runtime"), ""},
        {"a named folder without the library fails; no installed runtime is tried instead", per_machine("120.0.2210.91"),
         {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Fixed\\Runtime"}}, {library(machine_120)}, "",
         "The WebView2 Runtime folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (C:\\Fixed\\Runtime) has no "
         "EBWebView\\x64\\EmbeddedBrowserWebView.dll."},
        {"a browser's own folder is refused", {},
         {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91"}},
         {library("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91")}, "",
         "The WebView2 Runtime folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (C:\\Program Files "
         "(x86)\\Microsoft\\Edge\\Application\\120.0.2210.91) is a Microsoft Edge browser folder, which cannot host the "
         "console window."},
        {"a browser's own folder is refused however its name is cased, as Windows reads paths", {},
         {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "c:\\program files (x86)\\microsoft\\EDGE\\application\\120.0.2210.91"}},
         {library("c:\\program files (x86)\\microsoft\\EDGE\\application\\120.0.2210.91")}, "",
         "The WebView2 Runtime folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (c:\\program files "
         "(x86)\\microsoft\\EDGE\\application\\120.0.2210.91) is a Microsoft Edge browser folder, which cannot host the "
         "console window."},
        {"the policy names a folder for this executable",
         plus({{hkcu, v64, policy, "*", "C:\\Anyone"}, {hklm, v64, policy, "kestrelon.exe", "C:\\Ours"}},
              per_machine("120.0.2210.91")),
         {}, {library("C:\\Ours"), library("C:\\Anyone"), library(machine_120)}, library("C:\\Ours"), ""},
        {"the policy's \"*\" applies to every executable", {{hkcu, v64, policy, "*", "C:\\Anyone"}}, {},
         {library("C:\\Anyone")}, library("C:\\Anyone"), ""},
        {"the variable comes before the policy", {{hklm, v64, policy, "kestrelon.exe", "C:\\Ours"}},
         {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Variable"}}, {library("C:\\Ours"), library("C:\\Variable")},
         library("C:\\Variable"), ""},
    };
}

RuntimeMachine machine_of(const Case& c) {
    RuntimeMachine machine;
    machine.registry_string = [&c](RegistryRoot root, RegistryView view, const std::string& key,
                                   const std::string& name) -> std::optional<std::string> {
        for (const Value& value : c.registry) {
            // Per-user keys look the same from both views.
            bool same_view = value.view == view || root == RegistryRoot::current_user;
            if (value.root == root && same_view && value.key == key && value.name == name) return value.data;
        }
        return std::nullopt;
    };
    machine.environment = [&c](const std::string& name) -> std::optional<std::string> {
        auto found = c.environment.find(name);
        return found == c.environment.end() ? std::nullopt : std::optional(found->second);
    };
    machine.file_exists = [&c](const std::string& path) { return c.files.contains(path); };
    machine.executable_dir = exe_dir;
    machine.executable_name = "kestrelon.exe";
    return machine;
}

TEST(WebView2RuntimeLookup, FindsTheRuntimeWhereMicrosoftsLoaderLooks) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto found = find_webview2_runtime(machine_of(c));
        if (c.error.empty()) {
            ASSERT_TRUE(found.has_value()) << found.error().text;
            EXPECT_EQ(found->library, c.library);
        } else {
            ASSERT_FALSE(found.has_value()) << found->library;
            EXPECT_EQ(found.error().text, c.error);
        }
    }
}

TEST(WebView2RuntimeLookup, SaysWhichKindOfRuntimeAndItsVersion) {
    Case evergreen{"", per_machine("120.0.2210.91"), {}, {library(std::string(machine_folder) + "\\120.0.2210.91")}, "", ""};
    auto found = find_webview2_runtime(machine_of(evergreen));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, WebView2Runtime::Kind::evergreen);
    EXPECT_EQ(found->version, "120.0.2210.91");

    Case fixed{"", {}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\Fixed"}}, {library("C:\\Fixed")}, "", ""};
    found = find_webview2_runtime(machine_of(fixed));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, WebView2Runtime::Kind::fixed_version);

    Case loader{"", {}, {}, {std::string(exe_dir) + "\\WebView2Loader.dll"}, "", ""};
    found = find_webview2_runtime(machine_of(loader));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, WebView2Runtime::Kind::sdk_loader);
}

}  // namespace
}  // namespace kestrelon::platform::win32
