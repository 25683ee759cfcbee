// Sign-in start on Windows: a value named after the application in the current user's
// Run key, holding the quoted executable path and the fixed arguments. Task Manager and
// Settings switch such a value off without touching it: a REG_BINARY of the same name
// under Explorer\StartupApproved\Run whose first byte is odd (03, 07; even, 02 or 06, is
// on), and Windows then does not start it. The tick follows what Windows will do.

#include <windows.h>

#include "platform/win32/command_line.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t approved_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t value_name[] = L"Kestrelon";

// Task Manager's "Disabled" for our Run value; anything unreadable counts as not.
bool switched_off_by_the_user() {
    BYTE state[64] = {};  // 12 bytes as Windows writes it: the state, then when it changed
    DWORD size = sizeof state;
    DWORD type = 0;
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, approved_key, value_name, RRF_RT_REG_BINARY, &type, state, &size);
    return status == ERROR_SUCCESS && size >= 1 && (state[0] & 1) != 0;
}

// Forgets that state, so that Windows runs the Run value again.
Result<> clear_approval() {
    LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, value_name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
        return fail(os_error(status));
    }
    return {};
}

class RunKeyAutostart : public Autostart {
public:
    explicit RunKeyAutostart(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    Result<bool> is_enabled() override {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND) return false;
        if (status != ERROR_SUCCESS) return fail(os_error(status));
        DWORD type = 0;
        status = RegQueryValueExW(key, value_name, nullptr, &type, nullptr, nullptr);
        RegCloseKey(key);
        if (status == ERROR_FILE_NOT_FOUND) return false;
        if (status != ERROR_SUCCESS) return fail(os_error(status));
        return (type == REG_SZ || type == REG_EXPAND_SZ) && !switched_off_by_the_user();
    }

    Result<> enable() override {
        auto exe = win32::module_path();
        if (!exe) return fail(exe.error());
        // Always quoted: an unquoted path with spaces would run the wrong program.
        std::wstring command = L"\"" + exe->wstring() + L"\"";
        for (const auto& argument : arguments_) command += L" " + win32::quote_argument(win32::widen(argument));
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return fail(os_error(status));
        status = RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return fail(os_error(status));
        return clear_approval();
    }

    Result<> disable() override {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) return fail(os_error(status));
        status = RegDeleteValueW(key, value_name);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return fail(os_error(status));
        return clear_approval();
    }

private:
    std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Autostart> make_win32_autostart(std::vector<std::string> arguments) {
    return std::make_unique<RunKeyAutostart>(std::move(arguments));
}

}  // namespace kestrelon::platform
