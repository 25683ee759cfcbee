// Runs the shell's tray (the real menu handlers on the real Linux tray, sign-in
// start through the real XDG entry) without the rest of the shell, and prints what
// happens as lines for tests/e2e/tray_*.test.sh:
//   ready | menu <id> | icon left_up|other | state close_to_tray=<0|1> sign_in=<0|1>
//   window <request> | dialog <text, line feeds as \n> | exit <code>
// Usage: tray_probe <application data folder> [--no-updates]

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "desktop/preferences.h"
#include "desktop/tray_menu.h"
#include "platform/gtk/gtk_facilities.h"
#include "platform/posix/linux_backend.h"
#include "tray/printing_tray.h"
#include "unit/desktop_harness.h"

namespace {

using namespace kestrelon;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string one_line(std::string text) {
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
    return text;
}


struct Probe {
    testing::DesktopHarness* harness;
    std::size_t window_requests = 0, dialogs = 0;
};

gboolean pump(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    auto& h = *probe->harness;
    h.shell.run_posted();
    const auto& requests = h.main_window().requests;
    for (; probe->window_requests < requests.size(); ++probe->window_requests) say("window " + requests[probe->window_requests]);
    auto shown = h.dialog_texts();
    for (; probe->dialogs < shown.size(); ++probe->dialogs) say("dialog " + one_line(shown[probe->dialogs]));
    if (auto code = h.shell.exit_code()) {
        say("exit " + std::to_string(*code));
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    bool updates_enabled = !(argc == 3 && std::string(argv[2]) == "--no-updates");
    if (argc != 2 && updates_enabled) {
        std::fprintf(stderr, "usage: tray_probe <application data folder> [--no-updates]\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    auto tray = platform::make_status_notifier_tray();
    auto autostart = platform::make_xdg_autostart({"--startup"});
    testing::PrintingTray printing(*tray, *autostart, say);

    auto preference = read_close_to_tray(argv[1]);
    auto& harness = testing::make_harness({.close_to_tray = preference.value,
                                           .updates_enabled = updates_enabled,
                                           .preferences_path = preference.path,
                                           .tray = &printing,
                                           .autostart = autostart.get()});
    printing.harness = &harness;
    if (auto built = build_tray(harness.app, preference.value, updates_enabled); !built) {
        say("error " + built.error().text);
        return 1;
    }
    say("ready");
    Probe probe{&harness};
    g_timeout_add(20, pump, &probe);
    gtk_main();
    return 0;
}
