// A worker whose job throws (the install worker, the quit worker, the update task): the
// shell keeps running, the failure is reported like the job's own errors, and an engine
// mutex the job held is poisoned, so every later taker says "KESTRELON_ENGINE_LOCKED".
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/quit.h"
#include "desktop_harness.h"
#include "links/launch_arguments.h"
#include "updates/flow_fixture.h"

namespace kestrelon {
namespace {

using testing::make_harness;
using testing::ScriptedEngine;

const std::string thrown = "the engine's input failed unexpectedly";
const std::string link_lead = "无法打开安装请求 / Could not open the installation request\n";
const std::string quit_lead = "暂时无法退出 / Could not close Kestrelon\n";

TEST(WorkerFailures, AnInstallWorkerThatThrowsSaysSoAndPoisonsTheEngineMutex) {
    auto& h = make_harness();
    h.engine->answer("deep-link", ScriptedEngine::Answer::raise);
    handle_launch_arguments(h.app, {"kestrelon", "kestrelon://install/first"});
    ASSERT_TRUE(h.run_until([&] { return !h.dialogs.shown().empty(); }));
    EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{link_lead + thrown});
    EXPECT_EQ(h.main_window().requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
    EXPECT_TRUE(h.desktop().engine.is_poisoned());

    // Every later taker is told, and nothing more reaches the engine.
    handle_launch_arguments(h.app, {"kestrelon", "kestrelon://install/second"});
    ASSERT_TRUE(h.run_until([&] { return h.dialogs.shown().size() == 2; }));
    EXPECT_EQ(h.dialog_texts().back(), link_lead + "KESTRELON_ENGINE_LOCKED");
    request_quit(h.app);
    ASSERT_TRUE(h.run_until([&] { return h.dialogs.shown().size() == 3; }));
    EXPECT_EQ(h.dialog_texts().back(), quit_lead + "KESTRELON_ENGINE_LOCKED");
    EXPECT_EQ(h.engine->lines().size(), 1u);
    EXPECT_FALSE(h.shell.exit_code().has_value());
    EXPECT_TRUE(h.wait_for_workers());
}

TEST(WorkerFailures, AQuitWorkerThatThrowsKeepsTheShellUpAndQuitUsable) {
    auto& h = make_harness({.close_to_tray = false});
    h.engine->answer("shutdown", ScriptedEngine::Answer::raise);
    request_quit(h.app);
    ASSERT_TRUE(h.run_until([&] { return !h.dialogs.shown().empty(); }));
    EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{quit_lead + thrown});
    EXPECT_FALSE(h.desktop().busy.load());
    EXPECT_TRUE(h.desktop().engine.is_poisoned());
    EXPECT_FALSE(h.shell.exit_code().has_value());

    request_quit(h.app);  // the guard was released: the next quit runs and is told
    ASSERT_TRUE(h.run_until([&] { return h.dialogs.shown().size() == 2; }));
    EXPECT_EQ(h.dialog_texts().back(), quit_lead + "KESTRELON_ENGINE_LOCKED");
    EXPECT_TRUE(h.wait_for_workers());
}

class UpdateTaskFailure : public testing::UpdateFlowFixture {};

TEST_F(UpdateTaskFailure, AnUpdateTaskThatThrowsIsReportedAndReleasesBusy) {
    publish("0.2.3", "0.2.3");
    auto flow = options();
    flow.stop_engine = [](Desktop& desktop) -> Result<> {
        auto guard = desktop.engine.lock();
        throw std::runtime_error("the engine stop failed unexpectedly");
    };
    desktop().busy.store(false);
    start_update_check(app, std::move(flow));
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(reported(), std::vector<std::string>{"更新未完成 / Update needs attention\nthe engine stop failed unexpectedly"});
    EXPECT_TRUE(desktop().engine.is_poisoned());
    EXPECT_TRUE(installer.started.empty());
}

}  // namespace
}  // namespace kestrelon
