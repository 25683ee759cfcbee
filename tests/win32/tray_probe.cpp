// Runs the shell's tray (the real menu handlers on the real Win32 notification icon, sign-in
// start in the real Run key) without the rest of the shell, and writes what happens as
// lines to a file for tests/win32/tray.test.sh:
//   ready | menu <id> | icon left_up|other | state close_to_tray=<0|1> sign_in=<0|1> | window <request>
// Usage: tray_probe.exe <output file> <application data folder>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "desktop/preferences.h"
#include "desktop/tray_menu.h"
#include "platform/win32/windows_backend.h"
#include "tray/printing_tray.h"
#include "unit/desktop_harness.h"

namespace {

using namespace kestrelon;

std::ofstream output;

void say(const std::string& line) {
    output << line << '\n';
    output.flush();
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    output.open(argv[1]);
    auto tray = platform::make_win32_tray();
    auto autostart = platform::make_win32_autostart({"--startup"});
    testing::PrintingTray printing(*tray, *autostart, say);
    auto preference = read_close_to_tray(argv[2]);
    auto& harness = testing::make_harness({.close_to_tray = preference.value,
                                           .preferences_path = preference.path,
                                           .tray = &printing,
                                           .autostart = autostart.get()});
    printing.harness = &harness;
    if (auto built = build_tray(harness.app, preference.value, true); !built) {
        say("error " + built.error().text);
        return 1;
    }
    say("ready");
    std::size_t window_requests = 0;
    SetTimer(nullptr, 1, 20, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        harness.shell.run_posted();
        const auto& requests = harness.main_window().requests;
        for (; window_requests < requests.size(); ++window_requests) say("window " + requests[window_requests]);
    }
    return 0;
}
