// Starts a downloaded installer through the Windows shell, so an installer that asks for
// elevation gets its consent prompt.

#include "platform/win32/command_line.h"
#include "platform/win32/shell_execute.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

class ShellInstallerLauncher : public InstallerLauncher {
public:
    Result<> start(const std::filesystem::path& installer, const std::vector<std::string>& arguments) override {
        std::wstring parameters;
        for (const auto& argument : arguments) {
            if (!parameters.empty()) parameters.push_back(L' ');
            parameters += win32::quote_argument(win32::widen(argument));
        }
        return win32::shell_open(installer.wstring(), parameters);
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_win32_installer_launcher() { return std::make_unique<ShellInstallerLauncher>(); }

}  // namespace kestrelon::platform
