/*
 * Supplies the Windows side of the runtime lookup and then starts WebView2 with what that lookup
 * found. Three small readers for the registry, the environment and the file system are handed out
 * as callbacks in a RuntimeMachine, turning UTF-8 into wide text on the way in and back on the way
 * out. The lookup's result then comes back as a WebView2Runtime, whose kind decides which exported
 * function is fetched from the library and with which arguments it is called.
 */
#include "platform/win32/webview2_runtime.h"

#include <windows.h>

#include "platform/win32/hresult_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform::win32 {
namespace {

HKEY root_key(RegistryRoot root) { return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The flag picks the registry view explicitly, so the result does not depend on whether this
// process is 32-bit or 64-bit.
REGSAM view_flag(RegistryView view) { return view == RegistryView::view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

std::optional<std::string> read_string(RegistryRoot root, RegistryView view, const std::string& key,
                                       const std::string& value) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root_key(root), widen(key).c_str(), 0, KEY_QUERY_VALUE | view_flag(view), &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring name = widen(value);
    std::optional<std::string> text;
    DWORD type = 0, bytes = 0;
    // With no buffer this first call reports only type and size, so a value that is not text is
    // turned away before anything is allocated.
    if (RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One spare character keeps the buffer terminated even when the stored text is not: "1.0"
        // stored as 6 bytes gets 4 characters, and the second query sets size back to 6, so at
        // most 3 are scanned.
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        if (RegQueryValueExW(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS) {
            // The stored string need not end in a null; cut at the first one there is.
            data.resize(wcsnlen(data.c_str(), size / sizeof(wchar_t)));
            text = narrow(data);
        }
    }
    RegCloseKey(opened);
    return text;
}

std::optional<std::string> read_environment(const std::string& name) {
    std::wstring wide = widen(name);
    DWORD length = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // A variable set to nothing still reports 1 here, for its null, so it comes back as empty text
    // rather than as unset.
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(wide.c_str(), value.data(), length);
    // The first length counted the terminating null, the second does not, so this drops it.
    value.resize(length);
    return narrow(value);
}

bool is_file(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FARPROC entry(HMODULE library, const char* name) { return GetProcAddress(library, name); }

}  // namespace

RuntimeMachine this_machine() {
    RuntimeMachine machine;
    machine.registry_string = read_string;
    machine.environment = read_environment;
    machine.file_exists = is_file;
    // Without a module path both fields stay empty, and the policy lookup then asks only for "*".
    if (auto exe = module_path()) {
        machine.executable_dir = narrow(exe->parent_path().wstring());
        machine.executable_name = narrow(exe->filename().wstring());
    }
    return machine;
}

Result<> start_webview2_environment(const WebView2Runtime& runtime, const std::wstring& user_data_folder,
                                    wv2::EnvironmentCompletedHandler* handler) {
    // Loaded for good: the environment and its views live in it until the process ends.
    HMODULE library = LoadLibraryExW(widen(runtime.library).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        return fail("The WebView2 Runtime's library " + runtime.library + " could not be loaded: " + last_os_error().text);
    }
    const char* name = runtime.kind == WebView2Runtime::Kind::sdk_loader ? "CreateCoreWebView2EnvironmentWithOptions"
                                                                         : "CreateWebViewEnvironmentWithOptionsInternal";
    FARPROC function = entry(library, name);
    if (function == nullptr) {
        return fail("The WebView2 Runtime's library " + runtime.library + " has no " + name + ": " + last_os_error().text);
    }
    // An empty folder goes on as null, which leaves the choice of data folder to WebView2.
    PCWSTR data = user_data_folder.empty() ? nullptr : user_data_folder.c_str();
    HRESULT result;
    if (runtime.kind == WebView2Runtime::Kind::sdk_loader) {
        // Going through void (*)() keeps GCC's -Wcast-function-type quiet about the change of
        // signature.
        auto create = reinterpret_cast<wv2::CreateEnvironmentWithOptions>(reinterpret_cast<void (*)()>(function));
        result = create(nullptr, data, nullptr, handler);
    } else {
        auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(reinterpret_cast<void (*)()>(function));
        int kind = runtime.kind == WebView2Runtime::Kind::fixed_version ? 1 : 0;
        result = create(true, kind, data, nullptr, handler);
    }
    // Success here means only that creation has begun; the handler can still be told of a failure.
    if (FAILED(result)) return fail("The WebView2 environment could not be created: " + hresult_error(result).text);
    return {};
}

}  // namespace kestrelon::platform::win32
