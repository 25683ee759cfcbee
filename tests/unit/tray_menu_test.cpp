/*
 * Checks the tray icon and its menu against fakes for the tray, window, dialogs, sign-in start and
 * engine. Each test takes a harness, builds the tray, then calls the handlers stored in the
 * recorded description as a click would. Handlers may post work to the UI thread, so the tests run
 * the posted tasks before looking at windows or dialogs; without that, a check that nothing
 * happened could pass too early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/tray_menu.h"
#include "desktop_harness.h"

namespace kestrelon {
namespace {

using Entry = platform::TrayMenuEntry;
using testing::make_harness;

// What the fake window records when it is brought forward. Tests compare the whole list, so an
// extra, repeated or reordered request fails too.
const std::vector<std::string> raised = {"show", "unminimize", "focus"};

TEST(BuildTray, IconAndTheSixEntries) {
    for (bool updates : {true, false}) {
        auto& h = make_harness();
        h.autostart.enabled = true;
        // The second argument becomes the tick on "tray" and the third the enabled state of
        // "update"; the tick on "startup" comes from the autostart query instead.
        ASSERT_TRUE(build_tray(h.app, false, updates));
        ASSERT_TRUE(h.tray.description);
        const auto& description = *h.tray.description;
        EXPECT_EQ(description.id, "kestrelon");
        EXPECT_EQ(description.tooltip, "Kestrelon");
        EXPECT_FALSE(description.menu_on_left_click);
        ASSERT_TRUE(description.icon.has_value());  // the application's own icon
        EXPECT_GT(description.icon->width, 0);
        // Four elements for each pixel: a 32 by 32 icon would need 4096.
        EXPECT_EQ(description.icon->pixels.size(), static_cast<std::size_t>(description.icon->width * description.icon->height * 4));
        // Must stop the test on a mismatch, since the loop below uses the menu's size to index the
        // expected rows.
        ASSERT_EQ(description.menu.size(), 6u);
        struct Expected {
            Entry::Kind kind;
            std::string id, label;
            bool enabled, checked;
        };
        const Expected expected[] = {
            {Entry::Kind::item, "open", "打开 Kestrelon / Open", true, false},
            {Entry::Kind::check, "tray", "关闭窗口时留在托盘 / Close to tray", true, false},
            {Entry::Kind::check, "startup", "登录时启动 / Start at sign-in", true, true},
            {Entry::Kind::item, "update", "检查 Kestrelon 更新 / Check for updates", updates, false},
            {Entry::Kind::separator, "", "", true, false},
            {Entry::Kind::item, "quit", "退出 / Quit", true, false},
        };
        for (std::size_t i = 0; i < description.menu.size(); ++i) {
            const auto& entry = description.menu[i];
            EXPECT_EQ(entry.kind, expected[i].kind) << i;
            EXPECT_EQ(entry.id, expected[i].id) << i;
            EXPECT_EQ(entry.label, expected[i].label) << i;
            EXPECT_EQ(entry.enabled, expected[i].enabled) << i;
            // Only check entries have a meaningful tick; the last column of the other rows is not
            // compared.
            if (entry.kind == Entry::Kind::check) {
                EXPECT_EQ(entry.checked, expected[i].checked) << entry.id;
            }
        }
    }
}

TEST(BuildTray, AFailedSignInQueryStartsUntickedAndSilent) {
    auto& h = make_harness();
    h.autostart.fail_query = "Input/output error (os error 5)";
    ASSERT_TRUE(build_tray(h.app, true, true));
    // Entry 2 is "startup" and entry 1 is "tray": the failed query clears its own tick and leaves
    // the other one as passed in.
    EXPECT_FALSE(h.tray.description->menu[2].checked);
    EXPECT_TRUE(h.tray.description->menu[1].checked);
    // A box posted to the UI thread would appear only now, so this has to come before the check
    // for silence.
    h.shell.run_posted();
    EXPECT_TRUE(h.dialogs.shown().empty());
}

TEST(BuildTray, TheTrayFacilitysErrorIsReturnedAsIs) {
    auto& h = make_harness();
    h.tray.fail = "The name org.kde.StatusNotifierWatcher was not provided";
    // Compares the whole result, so a prefix added to the tray's message would fail.
    EXPECT_EQ(build_tray(h.app, true, true), fail("The name org.kde.StatusNotifierWatcher was not provided"));
    h.shell.run_posted();
    EXPECT_TRUE(h.dialogs.shown().empty());
}

TEST(TrayIcon, OnlyALeftReleaseBringsTheWindowBack) {
    auto& h = make_harness();
    ASSERT_TRUE(build_tray(h.app, true, true));
    h.tray.description->on_icon_event(platform::TrayIconEvent::other);
    h.shell.run_posted();
    EXPECT_TRUE(h.main_window().requests.empty());
    (void)h.main_window().hide();
    (void)h.main_window().minimize();
    // Drops anything that hiding and minimizing recorded, so the list compared below holds only
    // what the click caused.
    h.main_window().requests.clear();
    h.tray.description->on_icon_event(platform::TrayIconEvent::left_up);
    h.shell.run_posted();
    EXPECT_EQ(h.main_window().requests, raised);
    EXPECT_TRUE(h.main_window().visible);
    EXPECT_FALSE(h.main_window().minimized);
}

TEST(TrayMenu, ItemsRunTheirActions) {
    auto& h = make_harness({.close_to_tray = true});
    ASSERT_TRUE(build_tray(h.app, true, true));
    auto& menu = h.tray.description->on_menu;

    // Ids must match exactly: "Open" differs from "open" by case alone, and the empty id is the
    // separator's own.
    for (std::string unknown : {"", "Open", "separator", "exit"}) menu(unknown);
    h.shell.run_posted();
    EXPECT_TRUE(h.main_window().requests.empty());
    EXPECT_TRUE(h.engine->lines().empty());

    menu("open");
    h.shell.run_posted();
    EXPECT_EQ(h.main_window().requests, raised);

    menu("update");  // starts a check without showing the window
    h.shell.run_posted();
    // The list was not cleared, so equality means the update added nothing to the three requests
    // from "open".
    EXPECT_EQ(h.main_window().requests, raised);
    // The fake network answers nothing, so the check ends with its own error box.
    ASSERT_TRUE(h.run_until([&] { return !h.desktop().busy.load() && !h.dialogs.shown().empty(); }));
    // Checked again once the check has ended, since a window raised along with the error box would
    // lengthen the list.
    EXPECT_EQ(h.main_window().requests, raised);

    menu("quit");
    ASSERT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); }));
    // Id 1 and a single line show that shutdown is the first request the engine received: neither
    // "open" nor "update" sent it one.
    EXPECT_EQ(h.engine->lines(), std::vector<std::string>{R"({"id":1,"link":null,"op":"shutdown"})"});
    EXPECT_TRUE(h.wait_for_workers());
}

TEST(TrayMenu, MarksFollowTheStateInEffectAfterEachToggle) {
    auto& h = make_harness({.close_to_tray = true});
    h.autostart.enabled = false;
    ASSERT_TRUE(build_tray(h.app, true, true));
    // The marks are keyed by entry id and are looked up after build_tray, which creates the
    // entries.
    auto& tray_mark = *h.tray.checks["tray"];
    auto& startup_mark = *h.tray.checks["startup"];

    // A successful sign-in toggle: the mark shows a fresh query's answer.
    startup_mark.checked = true;
    h.tray.description->on_menu("startup");
    EXPECT_TRUE(h.autostart.enabled);
    EXPECT_TRUE(startup_mark.checked);

    // A failed change, then the query failing too: unticked.
    h.autostart.fail_change = "Read-only file system (os error 30)";
    // Set to the opposite of the real state, so the tick seen afterwards must come from the
    // handler.
    startup_mark.checked = false;
    h.tray.description->on_menu("startup");
    EXPECT_TRUE(startup_mark.checked);  // still enabled
    h.autostart.fail_query = "Input/output error (os error 5)";
    // Autostart is still enabled here, but with the query failing the state is unknown and shows
    // as unticked.
    h.tray.description->on_menu("startup");
    EXPECT_FALSE(startup_mark.checked);

    // The close-to-tray mark: the path has no folder, so the toggle fails and the old
    // value stays ticked; a mark that cannot be set is ignored.
    tray_mark.checked = false;
    tray_mark.fail = "gone";
    h.tray.description->on_menu("tray");
    EXPECT_TRUE(h.desktop().close_to_tray);
    // The setting is still true, but the mark refused the update and keeps the false set by hand.
    EXPECT_FALSE(tray_mark.checked);
    tray_mark.fail.reset();
    // The toggle fails again, but the mark can now be set, so it returns to the value in effect.
    h.tray.description->on_menu("tray");
    EXPECT_TRUE(tray_mark.checked);
    h.shell.run_posted();
    // The total fits one box for each failed toggle: two for "startup" and two for "tray". The
    // successful first toggle, the failed query and the mark that could not be set add none.
    EXPECT_EQ(h.dialogs.shown().size(), 4u);
}

}  // namespace
}  // namespace kestrelon
