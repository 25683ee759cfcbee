#include "app/startup.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/installer_mode_steps.h"
#include "app/navigation.h"
#include "config/shell_config.h"
#include "desktop/preferences.h"
#include "desktop/engine_stopped.h"
#include "desktop/quit.h"
#include "desktop/tray_menu.h"
#include "desktop/window_helpers.h"
#include "engine/desktop.h"
#include "engine/engine_process.h"
#include "engine/engine_watch.h"
#include "engine/message_queue.h"
#include "links/launch_arguments.h"
#include "platform/dialogs.h"
#include "platform/native.h"
#include "support/os_error.h"
#include "updates/update_flow.h"

namespace kestrelon {
namespace {

constexpr const char* startup_error_file_name = "startup-error.txt";
constexpr const char* startup_failure_lead = "本机控制台启动失败 / Could not start the local console\n";
constexpr const char* window_stopped_lead = "本机控制台窗口已停止 / The console window stopped working\n";

Result<std::filesystem::path> log_dir(platform::KnownFolders& folders, const ShellConfig& config) {
    auto local = folders.local_data_dir();
    if (!local) return fail(local.error());
    return *local / config.identifier / "logs";
}

void start_output_reader(std::unique_ptr<platform::PipeReader> stdout_pipe, MessageSender sender,
                         std::function<void()> on_end) {
    try {
        std::thread(engine_output_reader, std::move(stdout_pipe), std::move(sender), std::move(on_end)).detach();
    } catch (const std::system_error& error) {
        // Without the reader no engine message could ever arrive; there is nothing to go on with.
        platform::write_stderr_line(std::string("failed to spawn thread: ") + error.what());
        std::_Exit(101);
    }
}

void remove_stale_startup_error(const std::filesystem::path& logs) {
    std::error_code removed;
    std::filesystem::remove(logs / startup_error_file_name, removed);
    // A file that is not there is the usual case; anything else is worth a line but no more.
    if (removed && removed != std::errc::no_such_file_or_directory) {
        platform::write_stderr_line(os_error(removed.value()).text);
    }
}

platform::WindowOptions main_window(App& app, const Url& origin, bool visible,
                                    std::shared_ptr<const EngineLifecycle> engine) {
    platform::WindowOptions options = main_window_options(app.config, origin.href(), visible);
    // The engine's origin never changes, so the handler keeps its own copy of it.
    options.on_navigation = [&app, engine_address = origin.href(), engine](const platform::NavigationRequest& request) {
        return handle_navigation(app, engine_address, engine->running(), request);
    };
    // The view may fail after the window was created: still the start's failure.
    options.on_creation_failed = [&app](const Error& error) { report_startup_failure(app, error); };
    options.on_view_stopped = [&app](const Error& error) { show_error_dialog(app, window_stopped_lead + error.text); };
    return options;
}

// From the ready message on. `launch` is a local here: an early return drops it, and with
// it the lock and the engine's handles.
Result<> bring_up(App& app, EngineLaunch launch, const std::vector<std::string>& arguments, bool updates_enabled,
                  std::chrono::milliseconds ready_wait) {
    // Whatever the engine said while the window shell was being built is in the queue.
    auto waited = std::chrono::steady_clock::now() - launch.started;
    auto left = std::max(std::chrono::milliseconds(0),
                         ready_wait - std::chrono::duration_cast<std::chrono::milliseconds>(waited));
    auto origin = await_ready(launch.receiver, left);
    if (!origin) return fail(origin.error());

    remove_stale_startup_error(launch.logs);

    auto app_data = app.folders.roaming_data_dir();
    if (!app_data) return fail(app_data.error());
    CloseToTrayPreference preference = read_close_to_tray(*app_data / app.config.identifier);

    bool startup_flag = first_argument_is(arguments, "--startup");

    std::shared_ptr<platform::ChildProcess> child = launch.child;
    EngineChannel channel{child, std::move(launch.receiver), std::move(launch.stdin_pipe), 0};
    auto desktop = std::make_unique<Desktop>(*origin, preference.path, std::move(launch.lock), std::move(channel),
                                             updates_enabled, preference.value);
    desktop->lifecycle = launch.lifecycle;
    app.place_desktop(std::move(desktop));
    watch_for_engine_end(app, child);

    if (auto window = app.shell.create_window(main_window(app, *origin, !startup_flag, launch.lifecycle)); !window) {
        return fail(window.error());
    }
    if (auto tray = build_tray(app, preference.value, updates_enabled); !tray) return fail(tray.error());

    if (arguments.size() >= 2 && !startup_flag) handle_launch_arguments(app, arguments);
    return {};
}

void write_startup_error(App& app, const Error& error) {
    auto logs = log_dir(app.folders, app.config);
    if (!logs) return;
    // The report must never fail the report: every problem here is ignored.
    std::error_code ignored;
    std::filesystem::create_directories(*logs, ignored);
    std::ofstream file(*logs / startup_error_file_name, std::ios::binary | std::ios::trunc);
    file.write(error.text.data(), static_cast<std::streamsize>(error.text.size()));
}

}  // namespace

bool first_argument_is(const std::vector<std::string>& arguments, std::string_view expected) {
    return arguments.size() >= 2 && arguments[1] == expected;
}

Result<EngineLaunch> launch_engine(const LaunchFacilities& facilities) {
    auto install_dir = facilities.folders.executable_dir();
    if (!install_dir) return fail(install_dir.error());

    auto lock = facilities.locks.open_exclusive(*install_dir / installer::lock_file_name);
    if (!lock) return fail(lock.error().error);

    auto logs = log_dir(facilities.folders, facilities.config);
    if (!logs) return fail(logs.error());

    auto engine = start_engine(facilities.processes, *install_dir, *logs);
    if (!engine) return fail(engine.error());
    auto started = std::chrono::steady_clock::now();

    // The child is shared with the watchers of the engine's end, which tell `lifecycle`.
    std::shared_ptr<platform::ChildProcess> child = std::move(engine->child);
    auto lifecycle = std::make_shared<EngineLifecycle>();
    auto [sender, receiver] = make_message_queue();
    start_output_reader(std::move(engine->stdout_pipe), std::move(sender),
                        [child, lifecycle] { engine_output_ended(*child, *lifecycle); });

    // The one shell of this user from here on, so no update of theirs is under way. After
    // the engine's start, which this would only hold up.
    remove_stale_update_staging(facilities.folders);

    return EngineLaunch{std::move(*lock), std::move(*logs),    std::move(child), std::move(engine->stdin_pipe),
                        std::move(receiver), std::move(lifecycle), started};
}

void finish_startup(App& app, Result<EngineLaunch> launched, const std::vector<std::string>& arguments,
                    bool updates_enabled, std::chrono::milliseconds ready_wait) {
    assert(app.shell.on_ui_thread());
    if (!launched) {
        report_startup_failure(app, launched.error());
        return;
    }
    if (auto started = bring_up(app, std::move(*launched), arguments, updates_enabled, ready_wait); !started) {
        report_startup_failure(app, started.error());
    }
}

void startup_sequence(App& app, const std::vector<std::string>& arguments, bool updates_enabled,
                      std::chrono::milliseconds ready_wait) {
    if (first_argument_is(arguments, "--quit")) {
        app.shell.exit(0);
        return;
    }
    finish_startup(app, launch_engine({app.folders, app.locks, app.processes, app.config}), arguments,
                   updates_enabled, ready_wait);
}

void report_startup_failure(App& app, const Error& error) {
    write_startup_error(app, error);
    if (app.desktop() == nullptr) {
        // Nothing here can act on a later launch: the next one becomes the running
        // instance and starts, or reports, on its own. After the file, so that a quick
        // successful start removes this report rather than finding it written later.
        app.start_failed.store(true);
        if (app.single_instance != nullptr) app.single_instance->release();
    }
    std::string message = startup_failure_lead + error.text;

    platform::MessageBox box;
    box.title = "Kestrelon";
    box.text = message;
    box.kind = platform::MessageBox::Kind::error;
    box.buttons = platform::MessageBox::Buttons::ok;
    // The box is waited for on a helper thread (never the UI thread, which must keep
    // running the box), then the process ends so a later launch can start afresh.
    try {
        std::thread([&app, box] {
            app.dialogs.ask(box);
            if (app.desktop() != nullptr) {
                app.shell.post([&app] { request_quit(app); });
            } else {
                app.shell.exit(1);
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a helper thread the box can still be shown; the process then stays up.
        show_error_dialog(app, std::move(message));
    }
}

}  // namespace kestrelon
