#pragma once
// The application handle of the core: the platform facilities, the fixed
// configuration, the workers and the managed `Desktop` record. One instance lives for
// the whole process; workers hold a reference to it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/workers.h"
#include "platform/autostart.h"
#include "platform/dialogs.h"
#include "platform/known_folders.h"
#include "platform/lock_file.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "platform/updater_transport.h"
#include "platform/window_shell.h"

namespace kestrelon {

struct Desktop;
struct ShellConfig;

// The facilities the core reaches, all owned by the backend (or the test's fakes).
struct Facilities {
    platform::Application& shell;
    platform::Dialogs& dialogs;
    platform::Tray& tray;
    platform::Opener& opener;
    platform::Autostart& autostart;
    platform::HttpClient& http;
    platform::InstallerLauncher& installer;
    platform::ProcessLauncher& processes;
    platform::LockFiles& locks;
    platform::KnownFolders& folders;
    const ShellConfig& config;
};

class App : public Facilities {
public:
    App(Facilities facilities, std::vector<std::string> arguments,
        std::shared_ptr<Workers> workers_ = Workers::create());
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::vector<std::string> launch_arguments;  // this process's own, element 0 the executable
    // Every job off the UI thread: the quit, each install link, the update flow, the
    // engine's watchers, the wait for the startup report's box.
    const std::shared_ptr<Workers> workers;
    // This process's claim to be the user's running instance, given up when the start
    // fails before the `Desktop` exists; none where nothing claims (tests).
    platform::SingleInstance* single_instance = nullptr;
    // Set when the start has failed before the `Desktop` existed.
    std::atomic<bool> start_failed{false};
    // Set once the system has asked the process to end (a signal, the session's end).
    std::atomic<bool> end_requested{false};

    // The managed state: absent until the startup sequence places it, never replaced.
    Desktop* desktop() const { return desktop_.load(std::memory_order_acquire); }
    void place_desktop(std::unique_ptr<Desktop> desktop);

    ~App();

private:
    std::atomic<Desktop*> desktop_{nullptr};
    std::unique_ptr<Desktop> owned_desktop_;
};

}  // namespace kestrelon
