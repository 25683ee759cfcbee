/*
 * Checks how show_main_window and show_error_dialog act on the harness's fakes. The window tests
 * make the call and then drain the posted work with run_posted, because requests reach the window
 * only there; the fake records them in order for comparison. The dialog test drains nothing and
 * calls from a second thread.
 */
#include "core/window_helpers.h"

#include <gtest/gtest.h>

#include <thread>

#include "startup_harness.h"

namespace kestrelon {
namespace {

using testing::StartupHarness;

fakes::FakeWindow& open_main(StartupHarness& h, bool visible) {
    platform::WindowOptions options;
    options.label = "main";
    options.visible = visible;
    auto created = h.shell.create_window(options);
    EXPECT_TRUE(created.has_value());
    return *h.shell.windows.at("main");
}

TEST(ShowMainWindow, PostsShowUnminimizeFocusInOrder) {
    StartupHarness h;
    fakes::FakeWindow& window = open_main(h, false);
    // Set by hand so that the later check on this flag shows that unminimize took effect.
    window.minimized = true;

    show_main_window(*h.app);
    EXPECT_TRUE(window.requests.empty()) << "nothing may run before the UI thread takes the request";
    h.shell.run_posted();

    EXPECT_EQ(window.requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.minimized);
    EXPECT_TRUE(window.focused);
}

TEST(ShowMainWindow, WithoutMainWindowDoesNothing) {
    StartupHarness h;
    show_main_window(*h.app);
    h.shell.run_posted();
    EXPECT_TRUE(h.shell.windows.empty());
}

TEST(ShowMainWindow, RefusedRequestDoesNotStopTheOthers) {
    // Records "show" before failing, so the attempt still appears in the list, while the other
    // requests keep the fake's behaviour.
    class RefusingWindow : public fakes::FakeWindow {
    public:
        using FakeWindow::FakeWindow;
        Result<> show() override {
            requests.push_back("show");
            return fail("window is gone");
        }
    };
    StartupHarness h;
    platform::WindowOptions options;
    options.label = "main";
    auto window = std::make_unique<RefusingWindow>(options);
    // Taken before the move, since the shell's map owns the window from then on.
    auto* raw = window.get();
    h.shell.windows["main"] = std::move(window);

    show_main_window(*h.app);
    h.shell.run_posted();
    EXPECT_EQ(raw->requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(ShowErrorDialog, ErrorBoxTitledKestrelonWithOneButtonFromAnyThread) {
    StartupHarness h;
    std::thread worker([&] {
        show_error_dialog(*h.app, "first\nline two");
        show_error_dialog(*h.app, "second");
    });
    // Joining first means both calls have returned before the boxes are read; one thread made
    // them, so their order is fixed.
    worker.join();

    auto shown = h.dialogs.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Kestrelon");
    EXPECT_EQ(shown[0].text, "first\nline two");
    EXPECT_EQ(shown[0].kind, platform::MessageBox::Kind::error);
    EXPECT_EQ(shown[0].buttons, platform::MessageBox::Buttons::ok);
    EXPECT_EQ(shown[1].text, "second");
    EXPECT_TRUE(h.dialogs.asked().empty());
}

}  // namespace
}  // namespace kestrelon
