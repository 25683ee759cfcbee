#include "app/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "desktop_harness.h"

namespace kestrelon {
namespace {

using platform::NavigationRequest;
using testing::make_harness;

constexpr const char* engine = "http://127.0.0.1:47811/";

// The decision itself has its table (navigation_decision_test.cpp); this is what the
// main window's handler does with it.
TEST(HandleNavigation, AllowsWhatTheDecisionAllowsAndHandsTheBrowserItsAddresses) {
    const struct {
        NavigationRequest request;
        bool engine_running;
        bool allowed;
        const char* opened;  // what reaches the browser, or nullptr
    } cases[] = {
        {{"http://127.0.0.1:47811/components#top", false, false, false}, true, true, nullptr},
        {{"https://EXAMPLE.com/a b", true, false, false}, true, false, "https://example.com/a%20b"},
        {{"https://example.com/scripted", false, false, false}, true, false, nullptr},
        {{"https://example.org/", true, true, false}, true, false, "https://example.org/"},
        {{"http://127.0.0.1:47811/", false, false, false}, false, false, nullptr},
        {{"https://example.com/", true, false, true}, true, false, nullptr},  // the window is locked
    };
    for (const auto& c : cases) {
        auto& h = make_harness({.with_desktop = false});
        EXPECT_EQ(handle_navigation(h.app, engine, c.engine_running, c.request), c.allowed) << c.request.url;
        // Never from inside the webview's event handler, where the system's "open with"
        // question or any other modal UI must not run: once the handler has returned.
        EXPECT_TRUE(h.opener.opened.empty()) << c.request.url;
        h.shell.run_posted();
        std::vector<std::string> expected;
        if (c.opened != nullptr) expected.emplace_back(c.opened);
        EXPECT_EQ(h.opener.opened, expected) << c.request.url;
    }
}

TEST(HandleNavigation, ABrowserThatCannotStartStillRefuses) {
    class FailingOpener : public platform::Opener {
    public:
        Result<> open_url(const std::string&) override {
            ++calls;
            return fail("Operation not supported");
        }
        int calls = 0;
    } opener;
    auto& h = make_harness({.with_desktop = false});
    App app(Facilities{h.shell, h.dialogs, h.tray, opener, h.autostart, h.http, h.installer, h.processes, h.locks,
                       h.folders, h.app.config},
            {"kestrelon"});
    EXPECT_FALSE(handle_navigation(app, engine, true, {"https://example.com/", true, false, false}));
    h.shell.run_posted();
    EXPECT_EQ(opener.calls, 1);
}

TEST(HandleNavigationDeathTest, RunsOnTheUiThreadOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto& h = make_harness({.with_desktop = false});
    auto from_a_worker = [&] { (void)handle_navigation(h.app, engine, true, {engine, false, false, false}); };
    EXPECT_DEBUG_DEATH(std::thread(from_a_worker).join(), "on_ui_thread");
}

}  // namespace
}  // namespace kestrelon
