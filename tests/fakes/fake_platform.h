#pragma once
// A headless backend for core tests: every facility records what the core asked of it.
// Posted tasks queue up until the test runs them with `run_posted()`.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/dialogs.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/tray.h"
#include "platform/updater_transport.h"
#include "platform/window_shell.h"

namespace kestrelon::fakes {

class FakeWindow : public platform::Window {
public:
    explicit FakeWindow(platform::WindowOptions options);
    const std::string& label() const override { return options.label; }
    Result<> show() override;
    Result<> hide() override;
    Result<> unminimize() override;
    Result<> focus() override;
    Result<> set_title(const std::string& title) override;
    Result<> navigate(const std::string& url) override;
    std::string url() const override { return current_url; }
    bool is_visible() const override { return visible; }
    Result<> request_close() override;
    Result<> minimize() override;
    Result<> toggle_maximize() override;
    bool is_maximized() const override { return maximized; }
    Result<> start_dragging() override;
    Result<> set_background_color(platform::Rgba color) override;
    Result<> set_theme(platform::Theme theme) override;
    // Recorded as "shell page <document>"; later navigations away are refused, as the
    // real windows refuse them.
    Result<> lock_to_shell_page(std::string document) override;

    platform::WindowOptions options;
    std::string current_url;
    std::string title;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool closed = false;
    bool locked_to_shell_page = false;
    std::vector<std::string> requests;  // "show", "unminimize", "focus", "navigate <url>", ...
    std::function<void(platform::Window&, platform::WindowEvent&)> event_handler;
};

class FakeApplication : public platform::Application {
public:
    void post(std::function<void()> task) override;
    // Kept, with its delay, until the test runs it with run_delayed().
    void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void exit(int code) override;
    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread; }
    platform::Window* window(std::string_view label) override;
    Result<platform::Window*> create_window(const platform::WindowOptions& options) override;
    void pre_exit_cleanup() override;

    // Runs queued tasks (and those they post) on the calling thread, which counts as
    // the UI thread while it does.
    void run_posted();
    // Waits until a task is posted or `exit` is called, at most `limit`.
    bool wait_for_post(std::chrono::milliseconds limit);
    // The delays of the tasks posted to run later, in order; run_delayed() runs them all, as
    // if their time had come, on the calling thread.
    std::vector<std::chrono::milliseconds> delays() const;
    void run_delayed();
    std::optional<int> exit_code() const;

    std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows;
    std::optional<std::string> fail_create_window;  // error text for create_window
    platform::WindowEventHandler window_event_handler;
    // Runs, on the caller's thread, when exit() is first asked for.
    std::function<void()> on_exit;
    bool cleaned_up = false;
    std::atomic<std::thread::id> ui_thread{std::this_thread::get_id()};

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed_;
    std::optional<int> exit_code_;
};

class FakeDialogs : public platform::Dialogs {
public:
    // With `shell`, ask() holds to the rule that it never runs on the UI thread.
    explicit FakeDialogs(const FakeApplication* shell = nullptr) : shell_(shell) {}
    void show(const platform::MessageBox& box) override;
    bool ask(const platform::MessageBox& box) override;
    void raise_questions() override;
    std::vector<platform::MessageBox> shown() const;
    std::vector<platform::MessageBox> asked() const;
    int raised() const;  // how many times the questions were brought to the front
    bool answer = true;  // what ask() returns
    // Blocks ask() until release_ask() when set.
    void hold_answers();
    void release_ask();

private:
    const FakeApplication* shell_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    int raised_ = 0;
    std::vector<platform::MessageBox> shown_, asked_;
};

class FakeTray : public platform::Tray {
public:
    class Check : public platform::TrayCheckItem {
    public:
        Result<> set_checked(bool value) override;
        bool checked = false;
        std::optional<std::string> fail;
    };
    Result<platform::TrayHandle> create(const platform::TraySpec& description) override;
    std::optional<platform::TraySpec> description;
    std::map<std::string, std::shared_ptr<Check>> checks;
    std::optional<std::string> fail;
};

class FakeAutostart : public platform::Autostart {
public:
    Result<bool> is_enabled() override;
    Result<> enable() override;
    Result<> disable() override;
    bool enabled = false;
    std::optional<std::string> fail_query, fail_change;
    int changes = 0;
};

class FakeOpener : public platform::Opener {
public:
    Result<> open_url(const std::string& url) override;
    std::vector<std::string> opened;
};

class FakeHttp : public platform::HttpClient {
public:
    Result<platform::HttpResponse> get(const platform::HttpRequest& request) override;
    // Answers by URL; a URL without an answer fails like an unreachable host.
    std::map<std::string, Result<platform::HttpResponse>> answers;
    std::vector<platform::HttpRequest> requests;

private:
    std::mutex mutex_;
};

class FakeInstaller : public platform::InstallerLauncher {
public:
    Result<> start(const std::filesystem::path& installer, const std::vector<std::string>& arguments) override;
    std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> started;
    std::optional<std::string> fail;
};

// Fixed folders, each of which can be made to fail with a given text.
class FakeFolders : public platform::KnownFolders {
public:
    Result<std::filesystem::path> executable_dir() override;
    Result<std::filesystem::path> local_data_dir() override;
    Result<std::filesystem::path> roaming_data_dir() override;
    // Fails while `temp` is empty, so a test never reaches the machine's own.
    Result<std::filesystem::path> temp_dir() override;
    std::filesystem::path executable, local, roaming, temp;
    std::optional<std::string> fail_executable, fail_local, fail_roaming;
};

// A thread start that fails as the system's does when it has no thread to give (for
// Workers::set_thread_start); it runs nothing.
Result<> refuse_thread_start(std::function<void()> task);
inline const std::string refused_thread_text = "Resource temporarily unavailable (os error 11)";

}  // namespace kestrelon::fakes
