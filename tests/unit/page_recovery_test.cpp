#include "window/page_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrelon::window {
namespace {

using Cause = PageRecovery::Cause;
using Step = PageRecovery::Step;

std::vector<std::string> steps(std::vector<Cause> ends) {
    PageRecovery recovery;
    std::vector<std::string> seen;
    for (Cause cause : ends) {
        switch (recovery.page_process_ended(cause)) {
        case Step::nothing: seen.push_back("nothing"); break;
        case Step::reload: seen.push_back("reload"); break;
        case Step::report: seen.push_back("report: " + recovery.report_text()); break;
        }
    }
    return seen;
}

TEST(PageRecovery, ReloadsOnceThenTellsTheUserAndIgnoresWhatTheShellEndedItself) {
    const std::string again = "report: The page's process ended again after a reload.";
    const struct {
        std::vector<Cause> ends;
        std::vector<std::string> expected;
    } cases[] = {
        {{Cause::ended}, {"reload"}},
        {{Cause::ended, Cause::ended}, {"reload", again}},
        {{Cause::ended, Cause::ended, Cause::ended}, {"reload", again, again}},
        {{Cause::out_of_memory, Cause::out_of_memory},
         {"reload", "report: The page's process ran out of memory again after a reload."}},
        {{Cause::out_of_memory, Cause::ended}, {"reload", again}},
        // The shell ends the page's process itself when it locks the window: no fault,
        // and no reload spent on it.
        {{Cause::asked_by_shell}, {"nothing"}},
        {{Cause::asked_by_shell, Cause::ended, Cause::asked_by_shell, Cause::ended},
         {"nothing", "reload", "nothing", again}},
    };
    for (const auto& c : cases) EXPECT_EQ(steps(c.ends), c.expected);
}

// "ask URL" and "commit URL" in order; what a reload would load then.
std::string address_to_load(std::vector<std::string> steps) {
    PageRecovery recovery;
    std::string asked;
    for (const std::string& step : steps) {
        if (step.starts_with("ask ")) asked = step.substr(4);
        if (step.starts_with("commit")) recovery.document_committed(step.size() > 7 ? step.substr(7) : "");
    }
    return std::string(recovery.address_to_load(asked));
}

TEST(PageRecovery, LoadsTheAskedAddressWhileOnlyTheViewsEmptyPageHasCommitted) {
    const std::string console = "http://127.0.0.1:4100/", components = "http://127.0.0.1:4100/#components";
    const struct {
        std::vector<std::string> steps;
        std::string expected;  // empty: reload the page shown
    } cases[] = {
        {{}, ""},
        {{"ask " + console}, console},
        // The view's first blank page commits after the window asked for its own.
        {{"ask " + console, "commit about:blank"}, console},
        {{"ask " + console, "commit"}, console},
        {{"ask " + console, "ask " + components}, components},
        {{"ask " + console, "commit " + console}, ""},
        // Redirected: what committed is the window's page all the same.
        {{"ask " + console, "commit http://127.0.0.1:4100/welcome"}, ""},
        // Once the console has shown, a reload keeps the page the user is on.
        {{"ask " + console, "commit " + console, "ask " + components}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(address_to_load(c.steps), c.expected) << testing::PrintToString(c.steps);
}

}  // namespace
}  // namespace kestrelon::window
