/*
 * Drives window closes, Quit requests and the system's end requests against a scripted engine and
 * checks whether and how the shell exits. A close hides the window or starts a quit, depending on
 * close_to_tray; a quit asks the engine to shut down from a worker, then exits, or shows a dialog
 * and brings the window back. The busy flag keeps a second quit from starting beside a running
 * flow. Since the work crosses threads, the tests wait for the engine's lines or use run_until
 * before they check the outcome, and hold and release stretch the time in between.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/quit.h"
#include "desktop_harness.h"

namespace kestrelon {
namespace {

using testing::make_harness;
using testing::ScriptedEngine;

// Requests are numbered from 1 in each harness, so this is the first one; a repeated shutdown
// carries id 2.
const std::string shutdown_line = R"({"id":1,"link":null,"op":"shutdown"})";

platform::WindowEvent close_request() { return {platform::WindowEventKind::close_requested}; }

TEST(WindowClose, WithCloseToTrayTheWindowHidesAndTheEngineRuns) {
    auto& h = make_harness({.close_to_tray = true});
    auto event = close_request();
    handle_window_event(h.app, h.main_window(), event);
    EXPECT_TRUE(event.veto_close);
    EXPECT_TRUE(h.main_window().visible);  // hidden by the posted request, not inside the handler
    h.shell.run_posted();
    EXPECT_EQ(h.main_window().requests, std::vector<std::string>{"hide"});
    EXPECT_FALSE(h.main_window().visible);
    // Hiding is not a quit, so the guard stays free and the engine hears nothing.
    EXPECT_FALSE(h.desktop().busy.load());
    EXPECT_TRUE(h.engine->lines().empty());
}

TEST(WindowClose, WithoutCloseToTrayTheWindowStaysUntilTheEngineStopped) {
    auto& h = make_harness({.close_to_tray = false});
    // With the answer held back, the checks before release see a shutdown that was sent but not
    // yet answered.
    h.engine->hold();
    auto event = close_request();
    handle_window_event(h.app, h.main_window(), event);
    EXPECT_TRUE(event.veto_close);
    // Without this wait the exit code could be empty merely because the worker had not started.
    ASSERT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5)));
    EXPECT_FALSE(h.shell.exit_code().has_value());

    // A second close while the first quit waits on the engine starts nothing.
    auto again = close_request();
    handle_window_event(h.app, h.main_window(), again);
    EXPECT_TRUE(again.veto_close);
    h.engine->release();
    ASSERT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); }));
    EXPECT_EQ(h.shell.exit_code(), 0);
    // Two closes, one line: the second was vetoed as well but sent nothing.
    EXPECT_EQ(h.engine->lines(), std::vector<std::string>{shutdown_line});
    EXPECT_TRUE(h.main_window().visible);
    EXPECT_TRUE(h.dialogs.shown().empty());
    EXPECT_TRUE(h.wait_for_workers());
}

TEST(WindowClose, BeforeTheDesktopExistsTheCloseIsNotIntercepted) {
    auto& h = make_harness({.with_desktop = false});
    auto event = close_request();
    handle_window_event(h.app, h.main_window(), event);
    EXPECT_FALSE(event.veto_close);
    // A zero wait asks only whether something is already posted.
    EXPECT_FALSE(h.shell.wait_for_post(std::chrono::milliseconds(0)));
}

TEST(WindowClose, OtherWindowEventsAreIgnored) {
    auto& h = make_harness({.close_to_tray = false});
    platform::WindowEvent event{platform::WindowEventKind::other};
    handle_window_event(h.app, h.main_window(), event);
    EXPECT_FALSE(event.veto_close);
    EXPECT_FALSE(h.desktop().busy.load());
}

TEST(RequestQuit, IgnoredWhileAnUpdateOrQuitRuns) {
    auto& h = make_harness();
    // Setting the flag by hand stands in for a running update, so no real flow is needed.
    h.desktop().busy.store(true);
    request_quit(h.app);
    EXPECT_EQ(h.app.workers->running(), 0u) << "a quit worker was started";
    EXPECT_TRUE(h.engine->lines().empty());
    EXPECT_FALSE(h.shell.exit_code().has_value());
    EXPECT_TRUE(h.desktop().busy.load());  // the running flow still owns the guard

    h.desktop().busy.store(false);  // the update flow ended
    request_quit(h.app);
    EXPECT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); }));
}

TEST(RequestQuit, AnEngineThatWillNotStopKeepsTheShellUp) {
    const std::string lead = "暂时无法退出 / Could not close Kestrelon\n";
    struct Case {
        ScriptedEngine::Answer answer;
        std::string code;
        std::string shown;
    };
    // An engine that declines without a code gets KESTRELON_ENGINE_REQUEST_FAILED as the second
    // line, so the dialog still names a reason.
    const Case cases[] = {
        {ScriptedEngine::Answer::decline, "KESTRELON_ENGINE_BUSY", lead + "KESTRELON_ENGINE_BUSY"},
        {ScriptedEngine::Answer::decline, "", lead + "KESTRELON_ENGINE_REQUEST_FAILED"},
    };
    for (const auto& c : cases) {
        auto& h = make_harness({.close_to_tray = false});
        h.engine->answer("shutdown", c.answer, c.code);
        (void)h.main_window().hide();
        // The hide above recorded a request of its own; clearing leaves only what the failed quit
        // asks for.
        h.main_window().requests.clear();
        request_quit(h.app);
        ASSERT_TRUE(h.run_until([&] { return !h.dialogs.shown().empty(); })) << c.shown;
        EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{c.shown});
        EXPECT_EQ(h.dialogs.shown()[0].title, "Kestrelon");
        EXPECT_EQ(h.dialogs.shown()[0].kind, platform::MessageBox::Kind::error);
        // If the guard stayed set, the second request_quit below would be ignored.
        EXPECT_FALSE(h.desktop().busy.load());
        // The window was hidden before the quit, so it has to come back for the user; comparing
        // the vectors checks the order too.
        EXPECT_EQ(h.main_window().requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
        EXPECT_TRUE(h.main_window().visible);
        EXPECT_FALSE(h.shell.exit_code().has_value());

        // A later Quit tries the whole shutdown again.
        h.engine->answer("shutdown", ScriptedEngine::Answer::ok);
        request_quit(h.app);
        ASSERT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); }));
        EXPECT_EQ(h.engine->lines().size(), 2u);
        EXPECT_EQ(h.engine->lines().back(), R"({"id":2,"link":null,"op":"shutdown"})");
    }
}

TEST(RequestQuit, AnEngineThatEndedWithoutReplyingStopsOnTheNextTry) {
    auto& h = make_harness();
    // The engine's output ends without a reply, so the dialog carries the text of the closed
    // channel instead of a code from the engine.
    h.engine->answer("shutdown", ScriptedEngine::Answer::close_output);
    request_quit(h.app);
    ASSERT_TRUE(h.run_until([&] { return !h.dialogs.shown().empty(); }));
    EXPECT_EQ(h.dialog_texts(),
              std::vector<std::string>{"暂时无法退出 / Could not close Kestrelon\nchannel is empty and sending half is closed"});
    request_quit(h.app);
    ASSERT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); }));
    EXPECT_EQ(h.engine->lines().size(), 1u);  // the ended engine is not asked again
}

// The system asks the process to end (a signal, the end of the session): the orderly quit
// of the tray, within a limit; a second request, or the limit passing, ends it at once.
TEST(EndRequest, TheOrderlyQuitWithinALimitAndAtOnceWhenAskedAgain) {
    struct Case {
        const char* name;
        ScriptedEngine::Answer shutdown;
        int requests;       // how many times the system asks
        bool limit_passes;  // the delayed end comes due
        // 0 is the orderly quit and 1 the forced end; nullopt means that the shell is still
        // running when the case is over.
        std::optional<int> exit_code;
    };
    const Case cases[] = {
        {"once", ScriptedEngine::Answer::ok, 1, false, 0},
        {"once, the engine declines", ScriptedEngine::Answer::decline, 1, false, std::nullopt},
        {"once, the engine declines, the limit passes", ScriptedEngine::Answer::decline, 1, true, 1},
        {"twice while the engine is asked", ScriptedEngine::Answer::ok, 2, false, 1},
    };
    for (const auto& c : cases) {
        auto& h = make_harness({.close_to_tray = true});
        h.engine->answer("shutdown", c.shutdown);
        // The held answer makes the second request find the first quit still waiting; otherwise
        // the shell could already have ended with 0.
        if (c.requests > 1) h.engine->hold();
        handle_end_request(h.app);
        ASSERT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5))) << c.name;
        // The limit is armed by the first request alone. run_delayed below makes it come due
        // without real waiting.
        EXPECT_EQ(h.shell.delays(), std::vector<std::chrono::milliseconds>{end_request_limit}) << c.name;
        // Starts at 1 because the first request was made above, so requests = 2 runs the body
        // once.
        for (int i = 1; i < c.requests; ++i) handle_end_request(h.app);
        if (c.requests > 1) {
            EXPECT_EQ(h.shell.exit_code(), c.exit_code) << c.name << ": at once";
            h.engine->release();
        }
        ASSERT_TRUE(h.wait_for_workers()) << c.name;
        h.shell.run_posted();
        // The second and third cases differ only here: after the same refusal the exit code stays
        // empty, or becomes 1 once the delayed end runs.
        if (c.limit_passes) h.shell.run_delayed();
        // In the last case the engine's late ok must not turn the 1 into a 0.
        EXPECT_EQ(h.shell.exit_code(), c.exit_code) << c.name;
        EXPECT_EQ(h.engine->lines(), std::vector<std::string>{shutdown_line}) << c.name << ": one shutdown only";
    }
}

TEST(EndRequest, AShellWithoutDesktopEndsAtOnce) {
    auto& h = make_harness({.with_desktop = false});
    // There is no orderly quit to wait for here, so the first request already gives the exit code
    // of a forced end.
    handle_end_request(h.app);
    EXPECT_EQ(h.shell.exit_code(), 1);
}

}  // namespace
}  // namespace kestrelon
