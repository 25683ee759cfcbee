#pragma once
// An App on the fakes with a placed `Desktop`, for driving the update flow. The
// facilities the flow never reaches are inert.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "config/shell_config.h"
#include "core/app.h"
#include "engine/desktop.h"
#include "updates/update_flow.h"
#include "updates/updater_fixture.h"

namespace kestrelon::testing {

class InertProcesses : public platform::ProcessLauncher {
public:
    Result<platform::SpawnedProcess> spawn(const platform::ProcessSpec&) override { return fail("not here"); }
    Result<> spawn_detached(const platform::ProcessSpec&) override { return fail("not here"); }
    platform::Environment current_environment() override { return {}; }
    Result<std::filesystem::path> current_executable() override { return fail("not here"); }
};

class InertLocks : public platform::LockFiles {
public:
    std::expected<std::unique_ptr<platform::LockFile>, platform::LockOpenError> open_exclusive(
        const std::filesystem::path&) override {
        return std::unexpected(platform::LockOpenError{Error{"not here"}, false});
    }
};

class InertFolders : public platform::KnownFolders {
public:
    Result<std::filesystem::path> executable_dir() override { return fail("not here"); }
    Result<std::filesystem::path> local_data_dir() override { return fail("not here"); }
    Result<std::filesystem::path> roaming_data_dir() override { return fail("not here"); }
    Result<std::filesystem::path> temp_dir() override { return fail("not here"); }
};

class UpdateFlowFixture : public UpdaterFixture {
protected:
    UpdateFlowFixture() {
        auto [sender, receiver] = make_message_queue();
        (void)sender;
        app.place_desktop(std::make_unique<Desktop>(Url{}, folder.path / "prefs",
                                                    nullptr, EngineChannel{nullptr, std::move(receiver), nullptr, 0},
                                                    true, true));
        platform::WindowOptions window;
        window.label = "main";
        window.title = "Kestrelon Desktop";
        (void)shell.create_window(window);
    }

    // The flow's worker holds the App: the fixture ends only once it has returned.
    ~UpdateFlowFixture() override { EXPECT_TRUE(app.workers->wait_idle(std::chrono::seconds(20))); }

    // The flow as the shell runs it, with the engine stop and the process end observed
    // instead of done.
    UpdateFlowOptions options() {
        UpdateFlowOptions options;
        options.settings = settings;
        options.stop_engine = [this](Desktop&) -> Result<> {
            std::lock_guard lock(mutex);
            ++engine_stops;
            installers_before_stop = installer.started.size();
            if (engine_refuses) return fail("KESTRELON_ENGINE_EXIT_TIMEOUT");
            return {};
        };
        options.end_process = [this] { ++process_ended; };
        options.temp_root = folder.path;
        return options;
    }

    void run_flow() {
        desktop().busy.store(true);  // as start_update_check claims it
        off_the_ui_thread([&] { run_update_flow(app, options()); });
        shell.run_posted();
    }

    // Runs `flow` on a thread of its own and waits for it: the flow asks its questions
    // and waits for them, which the UI thread (the test's) never does.
    static void off_the_ui_thread(const std::function<void()>& flow) { std::thread(flow).join(); }

    // Waits for a spawned flow to release `busy`.
    bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (desktop().busy.load()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Desktop& desktop() { return *app.desktop(); }
    fakes::FakeWindow& main_window() { return *shell.windows.at("main"); }
    // The texts of the error boxes shown so far.
    std::vector<std::string> reported() const {
        std::vector<std::string> texts;
        for (const auto& box : dialogs.shown()) {
            if (box.kind != platform::MessageBox::Kind::error) continue;
            EXPECT_EQ(box.title, "Kestrelon");
            EXPECT_EQ(box.buttons, platform::MessageBox::Buttons::ok);
            texts.push_back(box.text);
        }
        return texts;
    }

    fakes::FakeDialogs dialogs{&shell};
    fakes::FakeTray tray;
    fakes::FakeOpener opener;
    fakes::FakeAutostart autostart;
    InertProcesses processes;
    InertLocks locks;
    InertFolders folders;
    ShellConfig config;
    App app{Facilities{shell, dialogs, tray, opener, autostart, http, installer, processes, locks, folders, config},
            {"/opt/kestrelon/kestrelon", "--check-update"}};

    std::mutex mutex;
    int engine_stops = 0;
    std::size_t installers_before_stop = 0;
    bool engine_refuses = false;
};

}  // namespace kestrelon::testing
