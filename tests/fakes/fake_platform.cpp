#include "fakes/fake_platform.h"

#include <cassert>

namespace kestrelon::fakes {

FakeWindow::FakeWindow(platform::WindowOptions options_)
    : options(std::move(options_)), current_url(options.url), title(options.title), visible(options.visible) {}

Result<> FakeWindow::show() { requests.push_back("show"); visible = true; return {}; }
Result<> FakeWindow::hide() { requests.push_back("hide"); visible = false; return {}; }
Result<> FakeWindow::unminimize() { requests.push_back("unminimize"); minimized = false; return {}; }
Result<> FakeWindow::focus() { requests.push_back("focus"); focused = true; return {}; }
Result<> FakeWindow::set_title(const std::string& title_) { requests.push_back("title " + title_); title = title_; return {}; }
Result<> FakeWindow::navigate(const std::string& url) {
    requests.push_back("navigate " + url);
    if (locked_to_shell_page) return fail("the window shows the shell's own page only");
    current_url = url;
    return {};
}
Result<> FakeWindow::request_close() {
    requests.push_back("close");
    platform::WindowEvent event{platform::WindowEventKind::close_requested};
    if (event_handler) event_handler(*this, event);
    if (!event.veto_close) closed = true;
    return {};
}
Result<> FakeWindow::minimize() { requests.push_back("minimize"); minimized = true; return {}; }
Result<> FakeWindow::toggle_maximize() { requests.push_back("toggle_maximize"); maximized = !maximized; return {}; }
Result<> FakeWindow::start_dragging() { requests.push_back("start_dragging"); return {}; }
Result<> FakeWindow::set_background_color(platform::Rgba) { requests.push_back("set_background_color"); return {}; }
Result<> FakeWindow::set_theme(platform::Theme) { requests.push_back("set_theme"); return {}; }
Result<> FakeWindow::lock_to_shell_page(std::string document) {
    requests.push_back("shell page " + document);
    locked_to_shell_page = true;
    current_url = "kestrelon-shell://app/";
    return {};
}

void FakeApplication::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

void FakeApplication::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    delayed_.emplace_back(delay, std::move(task));
}

std::vector<std::chrono::milliseconds> FakeApplication::delays() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> delays;
    for (const auto& [delay, task] : delayed_) delays.push_back(delay);
    return delays;
}

void FakeApplication::run_delayed() {
    decltype(delayed_) due;
    {
        std::lock_guard lock(mutex_);
        due.swap(delayed_);
    }
    ui_thread = std::this_thread::get_id();
    for (auto& [delay, task] : due) task();
}

void FakeApplication::exit(int code) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !exit_code_;
        if (first) exit_code_ = code;
    }
    if (first && on_exit) on_exit();
    posted_.notify_all();
}

std::optional<int> FakeApplication::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

platform::Window* FakeApplication::window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

Result<platform::Window*> FakeApplication::create_window(const platform::WindowOptions& options) {
    if (fail_create_window) return fail(*fail_create_window);
    auto window = std::make_unique<FakeWindow>(options);
    window->event_handler = window_event_handler;
    auto* raw = window.get();
    windows[options.label] = std::move(window);
    return raw;
}

void FakeApplication::pre_exit_cleanup() {
    cleaned_up = true;
    for (auto& [label, window] : windows) window->visible = false;
}

void FakeApplication::run_posted() {
    ui_thread = std::this_thread::get_id();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

bool FakeApplication::wait_for_post(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, limit, [&] { return !tasks_.empty() || exit_code_.has_value(); });
}

void FakeDialogs::show(const platform::MessageBox& box) {
    std::lock_guard lock(mutex_);
    shown_.push_back(box);
}

bool FakeDialogs::ask(const platform::MessageBox& box) {
    assert(shell_ == nullptr || !shell_->on_ui_thread());
    std::unique_lock lock(mutex_);
    asked_.push_back(box);
    released_.wait(lock, [&] { return !holding_; });
    return answer;
}

void FakeDialogs::raise_questions() {
    std::lock_guard lock(mutex_);
    ++raised_;
}

int FakeDialogs::raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
}

std::vector<platform::MessageBox> FakeDialogs::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<platform::MessageBox> FakeDialogs::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void FakeDialogs::hold_answers() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeDialogs::release_ask() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

Result<> FakeTray::Check::set_checked(bool value) {
    if (fail) return kestrelon::fail(*fail);
    checked = value;
    return {};
}

Result<platform::TrayHandle> FakeTray::create(const platform::TraySpec& description_) {
    if (fail) return kestrelon::fail(*fail);
    description = description_;
    for (const auto& entry : description_.menu) {
        if (entry.kind != platform::TrayMenuEntry::Kind::check) continue;
        auto check = std::make_shared<Check>();
        check->checked = entry.checked;
        checks[entry.id] = check;
    }
    platform::TrayHandle handle;
    handle.check_item = [this](const std::string& id) -> std::shared_ptr<platform::TrayCheckItem> {
        auto it = checks.find(id);
        return it == checks.end() ? nullptr : it->second;
    };
    return handle;
}

Result<bool> FakeAutostart::is_enabled() {
    if (fail_query) return fail(*fail_query);
    return enabled;
}

Result<> FakeAutostart::enable() {
    if (fail_change) return fail(*fail_change);
    ++changes;
    enabled = true;
    return {};
}

Result<> FakeAutostart::disable() {
    if (fail_change) return fail(*fail_change);
    ++changes;
    enabled = false;
    return {};
}

Result<> FakeOpener::open_url(const std::string& url) {
    opened.push_back(url);
    return {};
}

Result<platform::HttpResponse> FakeHttp::get(const platform::HttpRequest& request) {
    std::lock_guard lock(mutex_);
    requests.push_back(request);
    auto it = answers.find(request.url);
    if (it == answers.end()) return fail("Could not resolve host: " + request.url);
    return it->second;
}

Result<> FakeInstaller::start(const std::filesystem::path& installer, const std::vector<std::string>& arguments) {
    if (fail) return kestrelon::fail(*fail);
    started.emplace_back(installer, arguments);
    return {};
}

Result<std::filesystem::path> FakeFolders::executable_dir() {
    if (fail_executable) return fail(*fail_executable);
    return executable;
}

Result<std::filesystem::path> FakeFolders::local_data_dir() {
    if (fail_local) return fail(*fail_local);
    return local;
}

Result<std::filesystem::path> FakeFolders::roaming_data_dir() {
    if (fail_roaming) return fail(*fail_roaming);
    return roaming;
}

Result<std::filesystem::path> FakeFolders::temp_dir() {
    if (temp.empty()) return fail("no temporary folder here");
    return temp;
}

Result<> refuse_thread_start(std::function<void()>) { return fail(refused_thread_text); }

}  // namespace kestrelon::fakes
