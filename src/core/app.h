#pragma once
// The application handle of the core: the platform facilities, the fixed
// configuration and the managed `Desktop` record. One instance lives for the whole
// process; workers and tasks hold a reference to it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Runs `task` on a new thread of its own that nobody joins.
void start_detached_thread(std::function<void()> task);

class App : public Facilities {
public:
    App(Facilities facilities, std::vector<std::string> arguments);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    std::vector<std::string> launch_arguments;  // this process's own, element 0 the executable
    // This process's claim to be the user's running instance, given up when the start
    // fails before the `Desktop` exists; none where nothing claims (tests).
    platform::SingleInstance* single_instance = nullptr;
    // Set when the start has failed before the `Desktop` existed.
    std::atomic<bool> start_failed{false};

    // The managed state: absent until the startup sequence places it, never replaced.
    Desktop* desktop() const { return desktop_.load(std::memory_order_acquire); }
    void place_desktop(std::unique_ptr<Desktop> desktop);

    // The shared asynchronous runtime: runs `task` detached; it may block while it waits.
    // Fails, with nothing run, when no thread can be started for it.
    Result<> spawn_task(std::function<void()> task);
    // How a task's thread is started; it throws std::system_error when the system has
    // no thread to give, as std::thread does. Tests put a failing one here.
    std::function<void(std::function<void()>)> start_thread = start_detached_thread;

    ~App();

private:
    std::atomic<Desktop*> desktop_{nullptr};
    std::unique_ptr<Desktop> owned_desktop_;
};

}  // namespace kestrelon
