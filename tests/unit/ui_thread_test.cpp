// What must run on the UI thread stops a debug build when it is called from elsewhere,
// and a question, which waits for its answer, stops it when asked on the UI thread.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/hand_over_inbox.h"
#include "desktop/preferences.h"
#include "desktop/quit.h"
#include "desktop/tray_menu.h"
#include "desktop_harness.h"

namespace kestrelon {
namespace {

using testing::DesktopHarness;
using testing::make_harness;

void on_another_thread(const std::function<void()>& call) { std::thread(call).join(); }

// The checks are assertions: a release build has none.
#ifdef NDEBUG
#define SKIP_WITHOUT_ASSERTIONS() GTEST_SKIP() << "a release build has no assertions"
#else
#define SKIP_WITHOUT_ASSERTIONS() (void)0
#endif

TEST(UiThreadDeathTest, UiThreadOperationsCalledElsewhereStop) {
    SKIP_WITHOUT_ASSERTIONS();
    struct Case {
        const char* name;
        std::function<void(DesktopHarness&)> call;
    };
    const Case cases[] = {
        {"request_quit", [](DesktopHarness& h) { request_quit(h.app); }},
        {"toggle_close_to_tray", [](DesktopHarness& h) { toggle_close_to_tray(h.app); }},
        {"toggle_start_at_sign_in", [](DesktopHarness& h) { toggle_start_at_sign_in(h.app); }},
        {"build_tray", [](DesktopHarness& h) { (void)build_tray(h.app, true, true); }},
        {"handle_menu_event", [](DesktopHarness& h) { handle_menu_event(h.app, {}, "tray"); }},
        {"HandOverInbox::open", [](DesktopHarness& h) { HandOverInbox().open(h.app); }},
    };
    for (const auto& c : cases) {
        auto& h = make_harness();
        EXPECT_DEATH(on_another_thread([&] { c.call(h); }), "on_ui_thread") << c.name;
    }
}

TEST(UiThreadDeathTest, AQuestionAskedOnTheUiThreadStops) {
    SKIP_WITHOUT_ASSERTIONS();
    auto& h = make_harness();
    platform::MessageBox box{"Kestrelon", "Install?", platform::MessageBox::Kind::info,
                             platform::MessageBox::Buttons::ok_cancel};
    EXPECT_DEATH((void)h.dialogs.ask(box), "on_ui_thread");
    bool answered = false;
    on_another_thread([&] { answered = h.dialogs.ask(box); });
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace kestrelon
