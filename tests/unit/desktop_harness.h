#pragma once
// A running shell for the desktop-integration tests: the fake facilities, an App and a
// Desktop whose engine channel is in memory, with a scripted engine behind it.
// Harnesses are never destroyed, because the quit and install workers are detached
// threads that may still be returning when a test ends.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "config/shell_config.h"
#include "engine/desktop.h"
#include "fakes/fake_platform.h"
#include "support/json.h"

namespace kestrelon::testing {

class StubProcesses final : public platform::ProcessLauncher {
public:
    Result<platform::SpawnedProcess> spawn(const platform::ProcessSpec&) override { return fail("no processes here"); }
    Result<> spawn_detached(const platform::ProcessSpec&) override { return fail("no processes here"); }
    platform::Environment current_environment() override { return {}; }
    Result<std::filesystem::path> current_executable() override { return fail("no executable here"); }
};

class StubLocks final : public platform::LockFiles {
public:
    std::expected<std::unique_ptr<platform::LockFile>, platform::LockOpenError> open_exclusive(
        const std::filesystem::path&) override {
        return std::unexpected(platform::LockOpenError{Error{"no locks here"}, false});
    }
};

class StubFolders final : public platform::KnownFolders {
public:
    Result<std::filesystem::path> executable_dir() override { return fail("no folders here"); }
    Result<std::filesystem::path> local_data_dir() override { return fail("no folders here"); }
    Result<std::filesystem::path> roaming_data_dir() override { return fail("no folders here"); }
    Result<std::filesystem::path> temp_dir() override { return fail("no folders here"); }
};

// The engine's side of an in-memory channel. Each request line is recorded and answered
// by `answer` (by default: ok, and the process ends after a "shutdown").
class ScriptedEngine {
public:
    // raise: the request's write throws, as a failing part of the shell would.
    enum class Answer { ok, decline, close_output, ok_keep_running, raise };

    class Child final : public platform::ChildProcess {
    public:
        explicit Child(ScriptedEngine& engine) : engine_(engine) {}
        Result<std::optional<int>> try_wait() override { return engine_.exit_code(); }
        Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) override {
            std::this_thread::sleep_for(limit);
            return engine_.exit_code();
        }
        Result<int> wait() override { return fail("not used"); }
        long pid() const override { return 4242; }

    private:
        ScriptedEngine& engine_;
    };

    class Input final : public platform::PipeWriter {
    public:
        explicit Input(ScriptedEngine& engine) : engine_(engine) {}
        // A held request waits here past its deadline, as if the write never returned.
        Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point) override {
            if (auto received = engine_.receive(bytes); !received) return fail(received.error());
            return bytes.size();
        }

    private:
        ScriptedEngine& engine_;
    };

    explicit ScriptedEngine(MessageSender sender) : sender_(std::move(sender)) {}

    // What the next requests get, by op; unlisted ops get Answer::ok.
    void answer(const std::string& op, Answer answer, std::string code = {}) {
        std::lock_guard lock(mutex_);
        answers_[op] = {answer, std::move(code)};
    }
    // Requests wait inside the write until release(), so a test can act meanwhile.
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::optional<int> exit_code() const {
        std::lock_guard lock(mutex_);
        return exit_code_;
    }
    // True once a request line has arrived (it may be held).
    bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    }

private:
    Result<> receive(std::string_view bytes) {
        std::unique_lock lock(mutex_);
        std::string line(bytes);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines_.push_back(line);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });

        auto request = parse_json(line);
        if (!request) return {};
        std::string op = request->value("op", "");
        auto [answer, code] = answers_.contains(op) ? answers_[op] : std::pair{Answer::ok, std::string()};
        Json reply = {{"protocol", "kestrelon.desktop/v1"}, {"kind", "reply"}, {"id", (*request)["id"]}};
        switch (answer) {
            case Answer::raise:
                throw std::runtime_error("the engine's input failed unexpectedly");
            case Answer::close_output:
                exit_code_ = 1;
                sender_.reset();
                return {};
            case Answer::decline:
                reply["ok"] = false;
                if (!code.empty()) reply["code"] = code;
                break;
            case Answer::ok:
            case Answer::ok_keep_running:
                reply["ok"] = true;
                break;
        }
        if (sender_) sender_->send_line(write_json(reply));
        if (op == "shutdown" && answer == Answer::ok) exit_code_ = 0;
        return {};
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<MessageSender> sender_;
    std::map<std::string, std::pair<Answer, std::string>> answers_;
    std::vector<std::string> lines_;
    std::optional<int> exit_code_;
    bool holding_ = false;
};

struct HarnessOptions {
    bool with_desktop = true;
    bool close_to_tray = true;
    bool updates_enabled = true;
    bool with_main_window = true;
    std::filesystem::path preferences_path = "close-to-tray";
    std::string origin = "http://127.0.0.1:5173/";
    platform::Tray* tray = nullptr;            // instead of the fake one
    platform::Autostart* autostart = nullptr;  // instead of the fake one
};

struct DesktopHarness {
    fakes::FakeApplication shell;
    fakes::FakeDialogs dialogs;
    fakes::FakeTray tray;
    fakes::FakeOpener opener;
    fakes::FakeAutostart autostart;
    fakes::FakeHttp http;
    fakes::FakeInstaller installer;
    StubProcesses processes;
    StubLocks locks;
    StubFolders folders;
    App app;
    ScriptedEngine* engine = nullptr;  // owned by the harness, outlives the Desktop

    explicit DesktopHarness(const HarnessOptions& options)
        : app(Facilities{shell, dialogs, options.tray ? *options.tray : tray, opener,
                         options.autostart ? *options.autostart : autostart, http, installer, processes, locks,
                         folders, shell_config()},
              {"kestrelon"}) {
        if (options.with_main_window) {
            platform::WindowOptions window;
            window.label = "main";
            window.url = options.origin;
            (void)shell.create_window(window);
        }
        if (!options.with_desktop) return;
        auto [sender, receiver] = make_message_queue();
        engine_ = std::make_unique<ScriptedEngine>(std::move(sender));
        engine = engine_.get();
        EngineChannel channel{std::make_unique<ScriptedEngine::Child>(*engine), std::move(receiver),
                              std::make_unique<ScriptedEngine::Input>(*engine), 0};
        auto origin = Url::parse(options.origin);
        app.place_desktop(std::make_unique<Desktop>(origin ? *origin : Url{}, options.preferences_path, nullptr,
                                                    std::move(channel), options.updates_enabled,
                                                    options.close_to_tray));
    }

    Desktop& desktop() { return *app.desktop(); }
    fakes::FakeWindow& main_window() { return *shell.windows.at("main"); }

    // Runs posted tasks on this (the UI) thread until `done` holds or `limit` passes.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            shell.run_posted();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            shell.wait_for_post(std::chrono::milliseconds(20));
        }
    }

    std::vector<std::string> dialog_texts() const {
        std::vector<std::string> texts;
        for (const auto& box : dialogs.shown()) texts.push_back(box.text);
        return texts;
    }

private:
    std::unique_ptr<ScriptedEngine> engine_;
};

// A harness that lives until the process has ended: never destroyed, not even by the
// exit's static destructors, which would pull it from under a worker still returning.
inline DesktopHarness& make_harness(const HarnessOptions& options = {}) {
    static std::mutex mutex;
    static auto* kept = new std::deque<std::unique_ptr<DesktopHarness>>;
    std::lock_guard lock(mutex);
    kept->push_back(std::make_unique<DesktopHarness>(options));
    return *kept->back();
}

}  // namespace kestrelon::testing
