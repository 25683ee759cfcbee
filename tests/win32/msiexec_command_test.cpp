/*
 * Pins the exact parameter text built for msiexec and the rule for which packages go to it. Both
 * functions are checked on strings alone, so no installer runs and the paths need not exist.
 */
#include <gtest/gtest.h>

#include "platform/win32/msiexec_command.h"

namespace kestrelon::platform::win32 {
namespace {

// A mode after the "--" separator picks no display option, though it still travels inside the
// property. Quoting happens in two passes: say "hi" first becomes "say \"hi\"", then each quote is
// doubled, giving ""say \""hi\"""". An empty argument becomes a quoted pair and so ends as four
// quotes.
TEST(Win32MsiexecCommand, TheModeBecomesTheDisplayOptionAndTheArgumentsOneProperty) {
    const std::wstring package = L"C:\\Temp\\kestrelon-update-1\\kestrelon-setup.msi";
    struct Case {
        std::vector<std::wstring> arguments;
        std::wstring parameters;
    } cases[] = {
        {{L"--mode=passive", L"--update", L"--", L"--check-update"},
         L"/i \"" + package + L"\" /passive KESTRELON_INSTALLER_ARGUMENTS=\"--mode=passive --update -- --check-update\""},
        {{L"--mode=quiet", L"--update", L"--"}, L"/i \"" + package + L"\" /quiet KESTRELON_INSTALLER_ARGUMENTS=\"--mode=quiet --update --\""},
        {{L"--mode=basicUi", L"--update", L"--"}, L"/i \"" + package + L"\" /qb KESTRELON_INSTALLER_ARGUMENTS=\"--mode=basicUi --update --\""},
        // No known mode: msiexec's own full interface.
        {{L"--update", L"--", L"--mode=quiet"}, L"/i \"" + package + L"\" KESTRELON_INSTALLER_ARGUMENTS=\"--update -- --mode=quiet\""},
        {{}, L"/i \"" + package + L"\" KESTRELON_INSTALLER_ARGUMENTS=\"\""},
        // Arguments quoted as a command line, then every quote doubled for msiexec.
        {{L"--mode=passive", L"--", L"two words", L"say \"hi\"", L""},
         L"/i \"" + package + L"\" /passive KESTRELON_INSTALLER_ARGUMENTS=\"--mode=passive -- \"\"two words\"\" "
                              L"\"\"say \\\"\"hi\\\"\"\"\" \"\"\"\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(msiexec_parameters(package, c.arguments), c.parameters);
}

// The extension is matched without regard to case and as a whole: .msix is too long, and a file
// named just msi has no extension.
TEST(Win32MsiexecCommand, OnlyMsiFilesGoThroughMsiexec) {
    EXPECT_TRUE(is_windows_installer_package(L"C:\\Temp\\kestrelon-setup.msi"));
    EXPECT_TRUE(is_windows_installer_package(L"C:\\Temp\\SETUP.MSI"));
    EXPECT_FALSE(is_windows_installer_package(L"C:\\Temp\\kestrelon-setup.exe"));
    EXPECT_FALSE(is_windows_installer_package(L"C:\\Temp\\kestrelon-setup.msix"));
    EXPECT_FALSE(is_windows_installer_package(L"C:\\Temp\\msi"));
}

}  // namespace
}  // namespace kestrelon::platform::win32
