#pragma once
// The on-request update check, the prompt, the download and the installer start.

#include <filesystem>
#include <functional>
#include <string>

#include "app/app.h"
#include "support/result.h"
#include "updates/updater.h"
#include "updates/updater_settings.h"

namespace kestrelon {

struct Desktop;

// Starts one update flow unless updates are off or a flow or a quit already holds
// `busy`. UI thread only; returns at once.
void start_update_check(App& app);

// What the flow takes besides the application. The defaults are the shipped
// behaviour; tests replace the pieces that would end the process or need an engine.
struct UpdateFlowOptions {
    UpdaterSettings settings;
    std::function<Result<>(Desktop&)> stop_engine;  // engine_shutdown by default
    std::function<void()> end_process;              // the updater's own by default
    std::filesystem::path temp_root;                // the known temporary folder by default
    UpdateLimits limits;                            // the shipped ones by default
};

UpdateFlowOptions default_update_flow_options(const App& app);

void start_update_check(App& app, UpdateFlowOptions options);

// Removes the staging folders that earlier updates left in the temporary folder: the
// installer runs on from there after the shell has ended, so nobody removed them. Once
// at startup, when no update of this user can be under way.
void remove_stale_update_staging(platform::KnownFolders& folders);

// The task itself: check, ask, download, stop the engine, install; every failure is
// reported once, then `busy` is released. Blocks; never on the UI thread.
void run_update_flow(App& app, UpdateFlowOptions options);

}  // namespace kestrelon
