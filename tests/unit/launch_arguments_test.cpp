/*
 * Checks what a list of launch arguments makes the running shell do: raise its window, quit, look
 * for updates, forward an install link or stay as it is. A table gives the window requests, engine
 * lines, exit and dialogs expected for each list, and every row runs in a harness of its own.
 * Quits, links and update checks finish on workers, so the test waits for their signs before it
 * compares the whole outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_harness.h"
#include "links/launch_arguments.h"

namespace kestrelon {
namespace {

using testing::make_harness;

// The requests that raise the window, in order; unknown arguments lead to these as well.
const std::vector<std::string> raised = {"show", "unminimize", "focus"};

TEST(LaunchArguments, DispatchOnTheFirstArgument) {
    const std::string link = "kestrelon://install/pack-1";
    // Both lines carry id 1, since each row begins with a new harness and sends at most one
    // request.
    const std::string deep_link = R"({"id":1,"link":")" + link + R"(","op":"deep-link"})";
    const std::string shutdown = R"({"id":1,"link":null,"op":"shutdown"})";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> window_requests;  // once everything has settled
        std::vector<std::string> engine_lines;
        bool exits = false;
        bool checks_for_updates = false;
    };
    // The argument after the program name decides. "--startup --quit" therefore does nothing,
    // while "--quit extra" still quits. A link is stricter: with an extra argument it merely
    // raises the window.
    const Case cases[] = {
        {{"kestrelon"}, raised, {}},
        {{}, raised, {}},
        {{"kestrelon", "--startup"}, {}, {}},
        {{"kestrelon", "--startup", "--quit"}, {}, {}},
        {{"kestrelon", "--quit"}, {}, {shutdown}, true},
        {{"kestrelon", "--quit", "extra"}, {}, {shutdown}, true},
        {{"kestrelon", "--check-update"}, raised, {}, false, true},
        {{"kestrelon", "--QUIT"}, raised, {}},
        {{"kestrelon", "--quit "}, raised, {}},
        {{"kestrelon", "--unknown"}, raised, {}},
        {{"kestrelon", link}, {"show", "unminimize", "focus", "navigate http://127.0.0.1:5173/#components"}, {deep_link}},
        {{"kestrelon", link, "extra"}, raised, {}},
        {{"kestrelon", link + "/"}, raised, {}},
    };
    for (const auto& c : cases) {
        std::string name = c.arguments.size() > 1 ? c.arguments[1] : "(" + std::to_string(c.arguments.size()) + " arguments)";
        // Closing to the tray is on, so the quit rows also show that "--quit" ends the program
        // regardless.
        auto& h = make_harness({.close_to_tray = true});
        handle_launch_arguments(h.app, c.arguments);
        if (!c.checks_for_updates) {
            EXPECT_EQ(h.desktop().busy.load(), c.exits) << name;  // a successful quit keeps it
        } else {
            // The fake network answers nothing: the check ends with its own error box.
            EXPECT_TRUE(h.run_until([&] { return !h.desktop().busy.load() && !h.dialogs.shown().empty(); })) << name;
        }
        // Workers report through posts (or the exit); give them time to finish.
        if (!c.engine_lines.empty()) {
            EXPECT_TRUE(h.engine->wait_for_lines(c.engine_lines.size(), std::chrono::seconds(5))) << name;
            if (c.exits) {
                EXPECT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); })) << name;
            } else {
                // The engine's line arrives before the window's requests are posted, so seeing the
                // line is not enough to compare them.
                EXPECT_TRUE(h.run_until([&] { return h.main_window().requests.size() >= c.window_requests.size(); }))
                    << name;
            }
        }
        h.shell.run_posted();
        EXPECT_EQ(h.main_window().requests, c.window_requests) << name;
        EXPECT_EQ(h.engine->lines(), c.engine_lines) << name;
        EXPECT_EQ(h.shell.exit_code(), c.exits ? std::optional<int>(0) : std::nullopt) << name;
        EXPECT_EQ(h.dialogs.shown().empty(), !c.checks_for_updates) << name;
    }
}

TEST(LaunchArguments, WithoutDesktopOnlyTheWindowCouldMove) {
    for (std::vector<std::string> arguments : {std::vector<std::string>{"kestrelon", "--quit"},
                                               {"kestrelon", "kestrelon://install/pack"}}) {
        // Neither a desktop nor a window exists, so both a quit and a link must end without a
        // post, an exit or a dialog.
        auto& h = make_harness({.with_desktop = false, .with_main_window = false});
        handle_launch_arguments(h.app, arguments);
        // Passes when the 200 ms run out without any post.
        EXPECT_FALSE(h.shell.wait_for_post(std::chrono::milliseconds(200))) << arguments[1];
        EXPECT_FALSE(h.shell.exit_code().has_value());
        EXPECT_TRUE(h.dialogs.shown().empty());
    }
}

}  // namespace
}  // namespace kestrelon
