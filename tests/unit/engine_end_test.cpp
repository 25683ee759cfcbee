// An engine that ends while the shell runs, nobody having asked it to: the window stops
// trusting the engine's origin, shows the shell's own page saying so, and Quit still ends
// the shell at once. Against the fake engine as a real process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/shell_page.h"
#include "desktop/engine_stopped.h"
#include "desktop/quit.h"
#include "engine/desktop.h"
#include "engine/engine_lifecycle.h"
#include "engine/engine_shutdown.h"
#include "engine/engine_watch.h"
#include "startup_harness.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;
using testing::StartupHarness;

// Checks what follows when the engine ends: first through a whole shell started by StartupHarness,
// then through the smaller pieces alone. An end is reported to EngineLifecycle, which stops
// calling the engine running, holds the news back while a shutdown is under way, and otherwise
// hands the exit code to its registered handler. In the whole shell the visible result is a "shell
// page" request on the main window, which arrives only while posted UI tasks are being run. The
// last tests check the wording of the exit status and the escaping in the page.
const std::string stopped = "本机控制台已停止 / The local console has stopped";

// The document the window was last locked to, once it has been (polling the UI tasks).
std::string wait_for_shell_page(StartupHarness& h, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The window must already exist, since at() throws for an unknown name; call this only after
    // startup_sequence has opened it.
    auto& requests = h.shell.windows.at("main")->requests;
    for (;;) {
        // Tasks posted for the UI run only when this thread runs them, so without this call the
        // page would never show up in requests.
        h.shell.run_posted();
        auto found = std::find_if(requests.begin(), requests.end(),
                                  [](const std::string& r) { return r.starts_with("shell page "); });
        // The prefix "shell page " is 11 characters long, so what remains is the document itself.
        if (found != requests.end()) return found->substr(11);
        // Checked after the search, so even a very short limit gets one look; an empty string
        // means that no page came in time.
        if (std::chrono::steady_clock::now() > deadline) return {};
        h.shell.wait_for_post(20ms);
    }
}

TEST(EngineEnd, AnEngineThatEndsOnItsOwnLeavesTheWindowOnTheShellsPage) {
    StartupHarness h;
    // Set before startup_sequence, because the engine gets these settings in its environment when
    // it is started.
    h.launcher.extra.emplace_back("KESTRELON_FAKE_EXIT_AFTER_MS", "300");
    h.launcher.extra.emplace_back("KESTRELON_FAKE_EXIT_CODE", "3");
    startup_sequence(*h.app, {"kestrelon"}, false);
    Desktop* desktop = h.app->desktop();
    ASSERT_NE(desktop, nullptr) << testing::read_file(h.startup_error_file());
    // The same callback is asked before and after the end, so its changed answer comes from the
    // engine's state and not from other options.
    const platform::WindowOptions& options = h.shell.windows.at("main")->options;
    EXPECT_TRUE(options.on_navigation({desktop->origin.href(), false, false, false}));

    std::string page = wait_for_shell_page(h);
    ASSERT_FALSE(page.empty()) << "the window stayed on the engine's page";
    EXPECT_NE(page.find("<p>" + stopped + "</p>"), std::string::npos) << page;
    // The ">" and "</p>" around the text pin both its ends, so a status such as 30 would not pass
    // for 3.
    EXPECT_NE(page.find(">exit status 3</p>"), std::string::npos) << page;
    // Whoever holds the port now is not the engine: its pages are refused, and not handed
    // to the browser either.
    EXPECT_FALSE(options.on_navigation({desktop->origin.href(), true, false, false}));
    EXPECT_FALSE(options.on_navigation({desktop->origin.href() + "components", true, false, false}));
    // A refused address could still have been passed on to the browser; an empty list shows that
    // it was dropped.
    EXPECT_TRUE(h.opener.opened.empty());
    EXPECT_TRUE(h.dialogs.shown().empty());

    // The engine has ended, so the quit succeeds at once without asking it anything.
    request_quit(*h.app);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!h.shell.exit_code() && std::chrono::steady_clock::now() < deadline) h.shell.wait_for_post(20ms);
    // exit_code() is still empty if the deadline passed, and an empty optional is not equal to 0,
    // so a quit that hangs fails here too.
    EXPECT_EQ(h.shell.exit_code(), 0);
    EXPECT_EQ(h.engine_record().find("\"request\""), std::string::npos) << h.engine_record();
}

TEST(EngineEnd, AnEndAskedForIsNewsOnlyWhenTheShellStaysOnAfterIt) {
    StartupHarness h;
    startup_sequence(*h.app, {"kestrelon"}, false);
    Desktop* desktop = h.app->desktop();
    ASSERT_NE(desktop, nullptr) << testing::read_file(h.startup_error_file());
    // As an update's engine stop, whose installer then does not start.
    ASSERT_TRUE(engine_shutdown(*desktop, ShutdownLimits{.leave = 1s}));
    // The lifecycle stops calling the engine running at once, although the page comes only later.
    EXPECT_FALSE(desktop->lifecycle->running());
    // 300 ms lies well inside the 1 s of leave given above, so a page seen here would have come
    // too early.
    EXPECT_EQ(wait_for_shell_page(h, 300ms), "") << "the shell is expected to leave: no page yet";
    // Now the default limit of 10 s outlasts the leave time, and the shell, still there, has to
    // show the page.
    std::string page = wait_for_shell_page(h);
    EXPECT_NE(page.find("<p>" + stopped + "</p>"), std::string::npos) << page;
    EXPECT_NE(page.find(">exit status 0</p>"), std::string::npos) << page;
}

// Everything the lifecycle told, one entry per telling.
struct Told {
    // An empty list means nothing was told, while an entry holding nullopt is an end whose exit
    // code is unknown.
    std::vector<std::optional<int>> codes;
    EngineLifecycle::EndHandler handler() {
        // The handler keeps a pointer to this object, which must therefore stay in place for as
        // long as the handler can be called.
        return [this](std::optional<int> code) { codes.push_back(code); };
    }
};

TEST(EngineLifecycle, AnEndNobodyAskedForIsToldOnceWithItsExitCode) {
    EngineLifecycle life;
    Told told;
    life.on_unasked_end(told.handler());
    EXPECT_TRUE(life.running());
    // Closed output alone ends running() but is not told yet, as the process may still deliver its
    // exit code.
    life.output_closed();
    EXPECT_FALSE(life.running()) << "the origin is distrusted from the first sign";
    EXPECT_TRUE(told.codes.empty()) << "the exit code is awaited";
    life.process_ended(7);
    life.process_ended(7);  // the other watcher
    EXPECT_EQ(told.codes, (std::vector<std::optional<int>>{7}));
}

TEST(EngineLifecycle, ShutdownsDecideWhetherTheEndIsNews) {
    struct Case {
        const char* name;
        bool stopped;  // the shutdown's outcome
        // {} expects silence, while {0} expects one telling with exit code 0.
        std::vector<std::optional<int>> told;
    };
    const Case cases[] = {
        {"a shutdown that stops the engine: the shell is leaving, nothing to tell", true, {}},
        {"a shutdown that fails after the engine ended: told when it fails", false, {0}},
    };
    for (const auto& c : cases) {
        EngineLifecycle life;
        Told told;
        life.on_unasked_end(told.handler());
        life.shutdown_started();
        EXPECT_TRUE(life.shutting_down());
        // The end falls inside the shutdown, so it is held in both cases until the outcome is
        // known.
        life.process_ended(0);
        EXPECT_FALSE(life.running()) << c.name;
        EXPECT_TRUE(told.codes.empty()) << c.name;
        // The outcome decides about the held end: true drops it, false passes its code 0 to the
        // handler.
        life.shutdown_finished(c.stopped);
        EXPECT_FALSE(life.shutting_down());
        EXPECT_EQ(told.codes, c.told) << c.name;
    }
}

TEST(EngineLifecycle, AnEndBeforeTheHandlerIsToldWhenItComesAndNeverAfterItIsForgotten) {
    EngineLifecycle early;
    // No handler is registered yet, so the end is kept and told at registration, here without a
    // code.
    early.process_ended(std::nullopt);
    Told told;
    early.on_unasked_end(told.handler());
    EXPECT_EQ(told.codes, (std::vector<std::optional<int>>{std::nullopt}));

    EngineLifecycle forgotten;
    Told never;
    forgotten.on_unasked_end(never.handler());
    forgotten.forget_handler();
    forgotten.process_ended(1);
    EXPECT_TRUE(never.codes.empty());
}

// A process that is still running, however long it is waited for.
class RunningChild final : public platform::ChildProcess {
public:
    // The call itself succeeds; the empty optional inside is what says "still running".
    Result<std::optional<int>> try_wait() override { return std::optional<int>{}; }
    Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) override {
        // Kept so that the test can see which limit the caller passed on.
        waited = limit;
        return std::optional<int>{};
    }
    Result<int> wait() override { return fail("not used"); }
    long pid() const override { return 1; }
    std::chrono::milliseconds waited{0};
};

TEST(EngineWatch, OutputThatEndsBeforeTheProcessStillEndsTheEngineForTheShell) {
    EngineLifecycle life;
    Told told;
    life.on_unasked_end(told.handler());
    RunningChild child;
    // Waits up to 50 ms for an exit code, gets none from this child, and reports the end with
    // nullopt instead of leaving the shell uninformed.
    engine_output_ended(child, life, 50ms);
    EXPECT_EQ(child.waited, 50ms);
    EXPECT_FALSE(life.running());
    EXPECT_EQ(told.codes, (std::vector<std::optional<int>>{std::nullopt}));
}

TEST(EngineStopped, ExitStatusTexts) {
    EXPECT_EQ(engine_exit_status_text(0), "exit status 0");
    EXPECT_EQ(engine_exit_status_text(137), "exit status 137");
    // As an int this value is -1073741819; the text has to show its unsigned form in hexadecimal,
    // while small codes such as 137 stay decimal.
    EXPECT_EQ(engine_exit_status_text(static_cast<int>(0xC0000005u)), "exit status 0xC0000005");
    EXPECT_EQ(engine_exit_status_text(std::nullopt), "exit status unknown");
}

TEST(ShellPage, TheMessageIsEscapedLineByLineAndThePageHasNoScript) {
    // The line feed splits the message: the first line becomes a plain paragraph, the second one
    // the paragraph marked as English.
    std::string page = shell_message_page("a<b>&\"c'\n<script>alert(1)</script>");
    EXPECT_NE(page.find("<p>a&lt;b&gt;&amp;&quot;c&#39;</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p class=\"en\" lang=\"en\">&lt;script&gt;alert(1)&lt;/script&gt;</p>"), std::string::npos)
        << page;
    // The escaped message contains "&lt;script", which this search does not match, so a hit could
    // only be a real tag.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("style="), std::string::npos) << "the policy allows no inline style";
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"shell.css\">"), std::string::npos);
}

}  // namespace
}  // namespace kestrelon
