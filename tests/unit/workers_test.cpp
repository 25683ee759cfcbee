// The one way the core starts work off the UI thread: what the facility counts, and what
// each site of the core does when no thread can be started for its job.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/workers.h"
#include "desktop/quit.h"
#include "desktop_harness.h"
#include "links/launch_arguments.h"
#include "updates/update_flow.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;
using testing::make_harness;

// A job that runs until it is let go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void let_go() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return open; });
    }
};

TEST(Workers, CountsTheJobsUntilTheyHaveReturnedAndWhatTheyHeldIsGone) {
    auto workers = Workers::create();
    auto gate = std::make_shared<Gate>();
    auto held = std::make_shared<int>(7);
    ASSERT_TRUE(workers->start([gate, held] { gate->wait(); }));
    EXPECT_EQ(workers->running(), 1u);
    EXPECT_FALSE(workers->wait_idle(50ms));

    gate->let_go();
    ASSERT_TRUE(workers->wait_idle(10s));
    EXPECT_EQ(workers->running(), 0u);
    EXPECT_EQ(held.use_count(), 1) << "the job's captures outlived it";
}

TEST(Workers, TheEndWaitsWithinItsBoundAndThenStartsNothing) {
    auto workers = Workers::create();
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(workers->start([gate] { gate->wait(); }));
    EXPECT_FALSE(workers->finish(50ms)) << "a job still runs";

    auto ran = std::make_shared<bool>(false);
    auto refused = workers->start([ran] { *ran = true; });
    EXPECT_EQ(refused, fail("the shell is ending"));
    gate->let_go();
    EXPECT_TRUE(workers->finish(10s));
    EXPECT_FALSE(*ran);
}

TEST(Workers, AThreadThatCannotStartRunsNothingAndCountsNothing) {
    auto workers = Workers::create(fakes::refuse_thread_start);
    auto ran = std::make_shared<bool>(false);
    EXPECT_EQ(workers->start([ran] { *ran = true; }), fail(fakes::refused_thread_text));
    EXPECT_EQ(workers->running(), 0u);
    EXPECT_TRUE(workers->wait_idle(0ms));
    EXPECT_FALSE(*ran);
}

const std::vector<std::string> raised = {"show", "unminimize", "focus"};

// Each site reports a thread it cannot start as it reports its job's own failures, with
// the box lead-in of that job, and gives back what it had claimed.
TEST(WorkerStarts, EachSiteReportsARefusedThreadLikeItsOwnFailure) {
    using Harness = testing::DesktopHarness;
    struct Case {
        const char* site;
        std::function<void(Harness&)> act;
        std::string lead;
        std::vector<std::string> window;
        std::function<bool(Harness&)> ran;  // what the request does once it has a thread
    };
    const std::string link = "kestrelon://install/pack";
    const Case cases[] = {
        {"quit", [](Harness& h) { request_quit(h.app); }, "暂时无法退出 / Could not close Kestrelon\n", raised,
         [](Harness& h) { return h.shell.exit_code() == 0; }},
        {"install link", [&](Harness& h) { handle_launch_arguments(h.app, {"kestrelon", link}); },
         "无法打开安装请求 / Could not open the installation request\n", raised,
         [](Harness& h) { return !h.main_window().requests.empty() && h.main_window().requests.back().starts_with("navigate"); }},
        // The fake network answers nothing, so a flow that runs ends with its own box.
        {"update check", [](Harness& h) { start_update_check(h.app); }, "更新未完成 / Update needs attention\n", {},
         [](Harness& h) { return h.dialogs.shown().size() == 2 && !h.desktop().busy.load(); }},
    };
    for (const auto& c : cases) {
        auto& h = make_harness({.close_to_tray = false});
        h.app.workers->set_thread_start(fakes::refuse_thread_start);
        c.act(h);
        h.shell.run_posted();
        EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{c.lead + fakes::refused_thread_text}) << c.site;
        EXPECT_EQ(h.main_window().requests, c.window) << c.site;
        EXPECT_FALSE(h.desktop().busy.load()) << c.site << ": the claim was not given back";
        EXPECT_TRUE(h.engine->lines().empty()) << c.site;

        // Nothing stays claimed: with threads again, the same request runs.
        h.app.workers->set_thread_start(nullptr);
        c.act(h);
        EXPECT_TRUE(h.run_until([&] { return c.ran(h); })) << c.site;
        EXPECT_TRUE(h.wait_for_workers()) << c.site;
    }
}

}  // namespace
}  // namespace kestrelon
