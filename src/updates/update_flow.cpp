#include "updates/update_flow.h"

#include <exception>
#include <optional>
#include <utility>

#include "config/shell_config.h"
#include "desktop/window_helpers.h"
#include "engine/desktop.h"
#include "engine/engine_shutdown.h"
#include "platform/package_staging.h"
#include "updates/updater.h"

namespace kestrelon {
namespace {

constexpr const char* product_title = "Kestrelon";
constexpr const char* downloading_title = "Kestrelon · 下载更新 / Downloading";
const std::string update_failed = "更新未完成 / Update needs attention\n";

platform::MessageBox info_box(std::string text, platform::MessageBox::Buttons buttons) {
    return platform::MessageBox{product_title, std::move(text), platform::MessageBox::Kind::info, buttons};
}

std::string install_question(const std::string& version) {
    return "是否下载并安装 Kestrelon " + version + "？应用更新时，控制台会正常退出。\nInstall Kestrelon " + version +
           " after downloading and verifying it?";
}

// Title changes are posted; the window is looked up on the UI thread, where it lives,
// and a missing window or a failed change is ignored.
void post_main_title(App& app, std::string title) {
    app.shell.post([&app, title = std::move(title)] {
        if (auto* window = app.shell.window("main")) (void)window->set_title(title);
    });
}

// Everything between the claim and the release; an error is the text to report.
Result<> check_and_install(App& app, const UpdateFlowOptions& options) {
    auto updater = Updater::create(options.settings, UpdaterEnvironment{app.http, app.installer, app.shell,
                                                                        app.config.version, app.launch_arguments,
                                                                        options.end_process, options.temp_root,
                                                                        options.limits});
    if (!updater) return fail(updater.error());

    auto found = updater->check();
    if (!found) return fail(found.error());
    if (!found->has_value()) {
        app.dialogs.show(info_box("已是当前版本 / Kestrelon is up to date.", platform::MessageBox::Buttons::ok));
        return {};
    }
    Update update = std::move(**found);
    if (!app.dialogs.ask(info_box(install_question(update.version), platform::MessageBox::Buttons::ok_cancel)))
        return {};

    post_main_title(app, downloading_title);
    auto package = updater->download(update);
    post_main_title(app, product_title);
    if (!package) return fail(package.error());

    // Only a complete, verified package is worth stopping the engine for.
    if (auto stopped = options.stop_engine(*app.desktop()); !stopped) return fail(stopped.error());
    return updater->install(update, *package);
}

Result<> shutdown_engine(Desktop& desktop) { return engine_shutdown(desktop); }

}  // namespace

UpdateFlowOptions default_update_flow_options(const App& app) {
    UpdateFlowOptions options;
    options.settings = app.config.updater;
    options.stop_engine = shutdown_engine;
    // Where the next start looks for what this update leaves; without it, the system's.
    if (auto temp = app.folders.temp_dir()) options.temp_root = *temp;
    return options;
}

void remove_stale_update_staging(platform::KnownFolders& folders) {
    // Nothing to tell anyone: what cannot be removed now is tried again next time.
    if (auto temp = folders.temp_dir()) platform::remove_stale_staging(*temp);
}

void start_update_check(App& app) { start_update_check(app, default_update_flow_options(app)); }

void start_update_check(App& app, UpdateFlowOptions options) {
    Desktop* desktop = app.desktop();
    if (desktop == nullptr || !desktop->updates_enabled) return;
    if (desktop->busy.exchange(true)) return;
    auto spawned =
        app.spawn_task([&app, options = std::move(options)]() mutable { run_update_flow(app, std::move(options)); });
    if (!spawned) {
        // No flow will release the claim, so release it here or updates and Quit stay dead.
        desktop->busy.store(false);
        show_error_dialog(app, update_failed + spawned.error().text);
    }
}

void run_update_flow(App& app, UpdateFlowOptions options) {
    if (!options.stop_engine) options.stop_engine = shutdown_engine;

    // The task's top: whatever throws is reported like the flow's own errors, and an
    // engine mutex held on the way out is poisoned for its later takers.
    Result<> outcome;
    try {
        outcome = check_and_install(app, options);
    } catch (const std::exception& error) {
        outcome = fail(error.what());
    }
    if (!outcome) show_error_dialog(app, update_failed + outcome.error().text);
    app.desktop()->busy.store(false);
}

}  // namespace kestrelon
