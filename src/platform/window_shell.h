#pragma once
// The desktop webview application shell: context, windows, the event loop, posting
// to the UI thread and the exit request.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "support/result.h"

namespace kestrelon::platform {

// A served asset: the bytes as they were before compression, and their content type.
struct ServedAsset {
    std::string bytes;
    std::string content_type;
};

// What the window shell needs from the fixed configuration to create its context.
struct ShellContextSpec {
    std::string identifier;               // per-user data folders of the webview
    std::string content_security_policy;  // for pages of the shell's own origin
    bool global_bridge = true;
    // Placed in every page after the bridge, at document start, in this order.
    std::vector<std::string> page_scripts;
    // The shell's own origin: the asset for a path ("/index.html"); unknown paths are
    // the caller's to map (the resolver already falls back to the splash page).
    std::function<std::optional<ServedAsset>(std::string_view path)> resolve_asset;
    // Asked before every bridge call: window label, full address of the calling page,
    // command identifier.
    std::function<bool(std::string_view label, std::string_view url, std::string_view command)> is_command_allowed;
};

// The window shell's handle to the running application. Safe to share with workers:
// post and exit may be called from any thread, everything else on the UI thread.
class Application {
public:
    virtual ~Application() = default;
    virtual void post(std::function<void()> task) = 0;
    // Runs `task` on the UI thread once `delay` has passed; any thread. A task still waiting
    // when the loop ends never runs.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void exit(int code) = 0;
    virtual bool on_ui_thread() const = 0;
    virtual Window* window(std::string_view label) = 0;
    virtual Result<Window*> create_window(const WindowOptions& options) = 0;
    // Run before the process ends for an update: hides every window. Called from the
    // update task's thread, just before the installer starts and the process ends.
    virtual void pre_exit_cleanup() = 0;
};

class WindowShell : public Application {
public:
    // Creates the application context; called on the 8 MiB context thread.
    virtual Result<> create_context(const ShellContextSpec& description) = 0;
    // Builds the application from the context, on the main thread.
    virtual Result<> build() = 0;
    // Gets the webview's page process going for the first window before that window is
    // asked for, so its page loads sooner once it is; nothing is shown. The first window
    // takes over what this started, and reports what failed here. Main thread, after
    // build(); a shell with nothing to start ahead leaves it as it is.
    virtual void prepare_first_window() {}
    // Runs the event loop on the calling (main) thread: `setup` once at its start, then
    // `on_window_event` for every window event. Returns the exit request's code.
    virtual int run(std::function<void()> setup, WindowEventHandler on_window_event) = 0;
    // What runs on the UI thread, once the loop runs, each time the system asks the
    // process to end: a termination, interrupt or hang-up signal on Linux, the end of the
    // user's session on Windows (which then allows only a few seconds before it ends the
    // process itself). Before run().
    virtual void set_end_request_handler(std::function<void()> handler) { (void)handler; }
};

}  // namespace kestrelon::platform
