// The update flow stopping a real (fake) engine with the shipped engine_shutdown.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/quit.h"
#include "engine/engine_channel.h"
#include "engine/engine_process.h"
#include "unit/fake_engine_install.h"
#include "updates/flow_fixture.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;

// Runs the flow on a second App that shares the fixture's fakes, so `shell`, `dialogs` and
// `installer` still show what the flow did, but whose Desktop owns a real child process. Each test
// starts that child first, then publishes a release, then runs the flow.
class UpdateEngineStop : public testing::UpdateFlowFixture {
protected:
    // Starts the fake engine answering requests in `reply` mode and places the
    // Desktop record around it in `engine_app`.
    void start_engine_replying(const char* reply) {
        testing_support::TestLauncher launcher;
        launcher.added = {{"KESTRELON_FAKE_RECORD", install.record.string()},
                          {"KESTRELON_FAKE_SCENARIO", "ready"},
                          {"KESTRELON_FAKE_REPLY", reply}};
        auto started = start_engine(launcher, install.install_dir, install.log_dir);
        ASSERT_TRUE(started) << started.error().text;
        auto [sender, messages] = make_message_queue();
        reader = std::thread(engine_output_reader, std::move(started->stdout_pipe), std::move(sender), nullptr);
        // Taken from the queue before the queue moves into the EngineChannel below; the reader
        // thread keeps feeding it from the engine's stdout.
        auto origin = await_ready(messages, 10s);
        ASSERT_TRUE(origin) << origin.error().text;
        engine_app.place_desktop(std::make_unique<Desktop>(
            *origin, folder.path / "prefs", nullptr,
            EngineChannel{std::move(started->child), std::move(messages), std::move(started->stdin_pipe), 0}, true,
            true));
    }

    void run_shipped_flow() {
        auto flow = options();
        flow.stop_engine = nullptr;  // the shipped engine_shutdown
        // The flow is entered directly, not through start_update_check, so the test takes the flag
        // itself. The flow must give it back however it ends.
        engine_app.desktop()->busy.store(true);
        // The flow asks its question and waits for the answer, which is asserted not to happen on
        // the UI thread.
        off_the_ui_thread([&] { run_update_flow(engine_app, std::move(flow)); });
        EXPECT_FALSE(engine_app.desktop()->busy.load());
    }

    bool engine_running() {
        auto guard = engine_app.desktop()->engine.lock();
        // An empty optional means the child has not ended. A failed poll counts as not running.
        auto ended = (*guard)->child->try_wait();
        return ended && !ended->has_value();
    }

    void TearDown() override {
        // Closing the engine's input ends the fake, and its reader with it.
        if (auto* desktop = engine_app.desktop()) {
            // Held only inside this block, so the lock is free again before the join below waits
            // for the reader.
            auto guard = desktop->engine.lock();
            if (guard) (*guard)->stdin_pipe.reset();
        }
        // Not joinable when the engine failed to start. Destroying a std::thread that is still
        // joinable would terminate the whole test program.
        if (reader.joinable()) reader.join();
    }

    testing_support::FakeEngineInstall install;
    std::thread reader;
    // Declared last and so destroyed first, while the members above still exist.
    App engine_app{Facilities{shell, dialogs, tray, opener, autostart, http, installer, processes, locks, folders,
                              config},
                   {"/opt/kestrelon/kestrelon"}};
};

TEST_F(UpdateEngineStop, TheEngineHasEndedBeforeTheInstallerStarts) {
    start_engine_replying("ok");
    publish("0.2.3", "0.2.3");
    run_shipped_flow();

    EXPECT_TRUE(reported().empty());
    ASSERT_EQ(installer.started.size(), 1u);
    EXPECT_EQ(install.records_of("exit").size(), 1u);
    EXPECT_FALSE(engine_running());
    EXPECT_EQ(process_ended, 1);
}

TEST_F(UpdateEngineStop, AnEngineThatStaysUpKeepsTheInstallerFromStarting) {
    start_engine_replying("reply-and-stay");
    publish("0.2.3", "0.2.3");
    run_shipped_flow();

    EXPECT_EQ(reported(), std::vector<std::string>{"更新未完成 / Update needs attention\nKESTRELON_ENGINE_EXIT_TIMEOUT"});
    EXPECT_TRUE(installer.started.empty());
    EXPECT_FALSE(shell.cleaned_up);
    EXPECT_TRUE(engine_running());  // asked, waited for, never killed
}

TEST_F(UpdateEngineStop, AfterAFailedInstallerStartAQuitEndsNormally) {
    start_engine_replying("ok");
    publish("0.2.3", "0.2.3");
    installer.fail = "Permission denied (os error 13)";
    run_shipped_flow();

    EXPECT_EQ(reported(), std::vector<std::string>{"更新未完成 / Update needs attention\nPermission denied (os error 13)"});
    // Cleanup has run although the installer did not start, whereas the exit timeout above leaves
    // it undone: it depends on the engine stopping, not on the installer starting.
    EXPECT_TRUE(shell.cleaned_up);
    EXPECT_FALSE(engine_running());

    // The engine is already gone, so the quit has nothing to wait for.
    request_quit(engine_app);
    // Bounded, so a quit that never finishes fails the check below instead of hanging the run.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!shell.exit_code() && std::chrono::steady_clock::now() < deadline) shell.wait_for_post(50ms);
    EXPECT_EQ(shell.exit_code(), 0);
    EXPECT_EQ(install.records_of("request").size(), 1u);  // the update's shutdown only
}

}  // namespace
}  // namespace kestrelon
