// Installed beside kestrelon.exe; the package runs it once an update has been installed,
// with the KESTRELON_INSTALLER_ARGUMENTS property as its command line, because Windows
// Installer cannot pick the arguments after "--" out of a property on its own.
//
//   kestrelon-after-update.exe --mode=passive --update -- <the shell's own arguments>
//
// Without "--update" before "--" it starts nothing. The new shell gets exactly the
// arguments after "--", quoted again the way CommandLineToArgvW splits them back.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/command_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return 1;
    bool update = false;
    int passed_on = count;
    for (int i = 1; i < count; ++i) {
        std::wstring argument = argv[i];
        if (argument == L"--") {
            passed_on = i + 1;
            break;
        }
        if (argument == L"--update") update = true;
    }
    std::vector<std::wstring> arguments(argv + passed_on, argv + count);
    LocalFree(argv);
    if (!update) return 0;

    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size()));
        if (length == 0) return 1;
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find_last_of(L'\\') + 1);
    std::wstring shell = folder + L"kestrelon.exe";
    std::wstring command_line = kestrelon::platform::win32::build_command_line(shell, arguments);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The shell's own folder as its working folder, as the Start menu's shortcut gives it.
    if (!CreateProcessW(shell.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
