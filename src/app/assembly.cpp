#include "app/assembly.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "app/app.h"
#include "app/hand_over_inbox.h"
#include "app/startup.h"
#include "app/updater_flag.h"
#include "config/shell_config.h"
#include "desktop/quit.h"
#include "engine/engine_process.h"
#include "links/launch_arguments.h"
#include "platform/threads.h"

namespace kestrelon {
namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// The messages of this file go to standard error, one line each.
std::string one_line(std::string text) {
    std::ranges::replace(text, '\n', ' ');
    std::ranges::replace(text, '\r', ' ');
    return text;
}

// A backend piece that is not built yet must end the start cleanly, not crash later.
// The pieces on screen are checked once they are there (see Platform::load_screen).
Result<> check_facilities(const platform::Platform& platform, bool on_screen) {
    struct Piece {
        bool present;
        const char* name;
    };
    const Piece off_screen_pieces[] = {
        {platform.processes != nullptr, "process launcher"},
        {platform.locks != nullptr, "lock files"},
        {platform.folders != nullptr, "known folders"},
        {platform.single_instance != nullptr, "single-instance facility"},
        {platform.http != nullptr, "updater transport"},
        {platform.installer != nullptr, "installer launcher"},
        {platform.make_autostart != nullptr, "autostart facility"},
    };
    const Piece on_screen_pieces[] = {
        {platform.shell != nullptr, "window shell"},
        {platform.dialogs != nullptr, "dialog facility"},
        {platform.tray != nullptr, "tray facility"},
        {platform.opener != nullptr, "opener facility"},
    };
    std::span<const Piece> pieces = on_screen ? std::span<const Piece>(on_screen_pieces) : off_screen_pieces;
    for (const Piece& piece : pieces) {
        if (!piece.present) return fail(std::string("the ") + piece.name + " is not available in this build");
    }
    return {};
}

// A "--quit" only ever asks a running instance: it never becomes the running instance
// itself, nor starts, loads or shows anything. With nobody to hand it to (no instance
// runs, or where launches meet cannot even be found) it is a first instance's "--quit",
// which ends with 0 at once. A running instance that does not take it is said on
// standard error, as for any later launch.
int quit_running_instance(platform::SingleInstance& instance, const std::vector<std::string>& arguments) {
    if (!instance.prepare()) return 0;
    auto handed_over = instance.hand_over_to_running(arguments);
    if (!handed_over) {
        platform::write_stderr_line(one_line(handed_over.error().text));
        return 1;
    }
    return 0;
}

// Workers are never joined and may still hold the App when the loop ends, so it and
// what it references are left for the end of the process rather than destroyed here.
App* keep_until_exit(std::unique_ptr<App> app, std::unique_ptr<platform::Autostart> autostart) {
    struct Kept {
        std::vector<std::unique_ptr<App>> apps;
        std::vector<std::unique_ptr<platform::Autostart>> autostarts;
    };
    static Kept* kept = new Kept;
    kept->autostarts.push_back(std::move(autostart));
    kept->apps.push_back(std::move(app));
    return kept->apps.back().get();
}

}  // namespace

int assemble_and_run(platform::Platform& platform, std::vector<std::string> arguments) {
    auto updates_enabled = read_updater_flag(desktop_profile());
    if (!updates_enabled) {
        platform::write_stderr_line(one_line(updates_enabled.error().text));
        return 1;
    }
    for (bool on_screen : {false, true}) {
        if (on_screen && platform.load_screen != nullptr) continue;  // checked once loaded
        if (auto present = check_facilities(platform, on_screen); !present) {
            platform::write_stderr_line(present.error().text);
            return 1;
        }
    }

    if (first_argument_is(arguments, "--quit")) return quit_running_instance(*platform.single_instance, arguments);

    // Single instance first: a later launch hands its arguments over and ends here,
    // before any lock, engine or window exists. Hand-overs that reach this process
    // before its start has run wait in the inbox. Where launches meet cannot be found,
    // this start fails like any other, through the startup report.
    auto inbox = std::make_shared<HandOverInbox>();
    Result<> claimable = platform.single_instance->prepare();
    if (claimable) {
        auto role = platform.single_instance->acquire(
            arguments, [inbox](std::vector<std::string> forwarded, std::filesystem::path) {
                inbox->deliver(std::move(forwarded));
            });
        if (!role) {
            platform::write_stderr_line(one_line(role.error().text));
            return 1;
        }
        if (*role == platform::SingleInstance::Role::handed_over) return 0;
    }
    if (platform.check_display != nullptr) {
        if (auto display = platform.check_display(); !display) {
            platform::write_stderr_line(one_line(display.error().text));
            return 1;
        }
    }

    // The engine starts now, while the window shell is loaded and built, so its start-up
    // overlaps the toolkit's; the setup hook then takes the ready message that has come
    // meanwhile. Its failures wait for the hook, which reports them on the UI thread.
    const ShellConfig& config = shell_config();
    auto launched = std::make_shared<Result<EngineLaunch>>(
        claimable ? launch_engine({*platform.folders, *platform.locks, *platform.processes, config})
                  : Result<EngineLaunch>(fail(claimable.error())));

    if (platform.load_screen != nullptr) {
        Result<> loaded = platform.load_screen(platform);
        if (loaded) loaded = check_facilities(platform, true);
        if (!loaded) {
            platform::write_stderr_line(one_line(loaded.error().text));
            return 1;
        }
    }

    std::unique_ptr<platform::Autostart> autostart = platform.make_autostart({"--startup"});
    if (!autostart) {
        platform::write_stderr_line("the autostart facility is not available in this build");
        return 1;
    }
    Facilities facilities{*platform.shell, *platform.dialogs,   *platform.tray,      *platform.opener,
                          *autostart,      *platform.http,      *platform.installer, *platform.processes,
                          *platform.locks, *platform.folders,   config};
    App* app = keep_until_exit(std::make_unique<App>(facilities, arguments), std::move(autostart));
    if (claimable) app->single_instance = platform.single_instance.get();

    // One-shot whatever the shell does with its copy of the hook.
    auto setup = [app, inbox, ran = std::make_shared<std::atomic<bool>>(false), updates = *updates_enabled, launched] {
        if (ran->exchange(true)) return;
        finish_startup(*app, std::move(*launched), app->launch_arguments, updates);
        inbox->open(*app);
    };
    auto on_window_event = [app](platform::Window& window, platform::WindowEvent& event) {
        handle_window_event(*app, window, event);
    };

    // The webview's context creation needs a deeper stack than some platforms give the
    // main thread.
    platform::ShellContextSpec context = shell_context_spec(config);
    Result<> created;
    auto thread = platform::run_on_thread_with_stack(context_stack_bytes,
                                                     [&] { created = platform.shell->create_context(context); });
    if (!thread) {
        platform::write_stderr_line("unable to create thread with 8MiB stack: " + one_line(thread.error().text));
        return 101;
    }
    if (!created) {
        platform::write_stderr_line("the application context failed during its creation: " +
                                    one_line(created.error().text));
        return 101;
    }

    if (auto built = platform.shell->build(); !built) {
        platform::write_stderr_line(one_line(built.error().text));
        return 1;
    }
    // The main window's page process starts while the engine gets ready; a start that
    // has already failed opens no window.
    if (*launched) platform.shell->prepare_first_window();
    return platform.shell->run(setup, on_window_event);
}

}  // namespace kestrelon
