#pragma once
// The start of the first instance, in two parts. The first takes the lock and starts the
// engine with its output reader; it needs no window facility, so it runs as soon as the
// single-instance claim is won, while the window shell is still being loaded and built.
// The second is the setup hook's work on the UI thread: the ready message, the `Desktop`
// record, the main window, the tray, then the process's own arguments.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "engine/engine_channel.h"
#include "engine/engine_lifecycle.h"
#include "engine/message_queue.h"
#include "support/result.h"

namespace kestrelon {

// What the start holds between its two parts. Dropping it releases everything: the lock
// closes, and the engine finds its input closed (it is never stopped or killed).
struct EngineLaunch {
    std::unique_ptr<platform::LockFile> lock;
    std::filesystem::path logs;
    std::shared_ptr<platform::ChildProcess> child;
    std::unique_ptr<platform::PipeWriter> stdin_pipe;
    MessageReceiver receiver;
    std::shared_ptr<EngineLifecycle> lifecycle;
    // The ready wait counts from here, however late the UI thread comes to it.
    std::chrono::steady_clock::time_point started;
};

// The facilities the first part needs: none of them shows anything.
struct LaunchFacilities {
    platform::KnownFolders& folders;
    platform::LockFiles& locks;
    platform::ProcessLauncher& processes;
    const ShellConfig& config;
    Workers& workers;  // the engine's output reader is one
};

// The lock, the log folder, the engine and its output reader. Any thread; an error is
// the start's failure, for `finish_startup` to report on the UI thread.
Result<EngineLaunch> launch_engine(const LaunchFacilities& facilities);

// The rest, on the UI thread: waits for the ready message until 18 s after the engine's
// start (`ready_wait`, shortened only by tests), while no window exists, then creates
// the `Desktop`, the window and the tray and dispatches `arguments`. A failed `launched`
// and every failure here are reported through `report_startup_failure`, never returned.
void finish_startup(App& app, Result<EngineLaunch> launched, const std::vector<std::string>& arguments,
                    bool updates_enabled, std::chrono::milliseconds ready_wait = ready_limit);

// Both parts in a row, on the UI thread; a first argument "--quit" only asks the shell
// to exit with 0 and starts nothing.
void startup_sequence(App& app, const std::vector<std::string>& arguments, bool updates_enabled,
                      std::chrono::milliseconds ready_wait = ready_limit);

// True when element 1 of `arguments` is exactly `expected`.
bool first_argument_is(const std::vector<std::string>& arguments, std::string_view expected);

// Writes startup-error.txt and shows the error box. Once the box is dismissed the
// process ends: with exit code 1 when no `Desktop` record exists, through the orderly
// quit when it does. Without a `Desktop` the single-instance claim is given up at once
// (a shell without a window or tray would otherwise swallow every later launch).
void report_startup_failure(App& app, const Error& error);

}  // namespace kestrelon
