// Starts a downloaded installer through the Windows shell, so an installer that asks for
// elevation gets its consent prompt. A setup executable gets the arguments as they are;
// a Windows Installer package is started through msiexec (msiexec_command.h).

#include <windows.h>

#include "platform/win32/command_line.h"
#include "platform/win32/msiexec_command.h"
#include "platform/win32/shell_execute.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

// msiexec from the system folder, never one found on the search path.
Result<std::wstring> system_msiexec() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return fail(last_os_error());
    return std::wstring(folder, length) + L"\\msiexec.exe";
}

class ShellInstallerLauncher : public InstallerLauncher {
public:
    Result<> start(const std::filesystem::path& installer, const std::vector<std::string>& arguments) override {
        std::vector<std::wstring> wide;
        for (const auto& argument : arguments) wide.push_back(win32::widen(argument));
        if (win32::is_windows_installer_package(installer)) {
            auto msiexec = system_msiexec();
            if (!msiexec) return fail(msiexec.error());
            return win32::shell_open(*msiexec, win32::msiexec_parameters(installer.wstring(), wide));
        }
        std::wstring parameters;
        for (const auto& argument : wide) {
            if (!parameters.empty()) parameters.push_back(L' ');
            parameters += win32::quote_argument(argument);
        }
        return win32::shell_open(installer.wstring(), parameters);
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_win32_installer_launcher() { return std::make_unique<ShellInstallerLauncher>(); }

}  // namespace kestrelon::platform
