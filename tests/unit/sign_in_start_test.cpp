/*
 * Checks starting at sign-in on two levels: the shell's toggle over a fake facility, and the real
 * XDG autostart entry in a temporary config folder. The toggle asks the facility for its state and
 * then requests the opposite, and a failure of either step ends in a dialog. The fixture redirects
 * XDG_CONFIG_HOME before a test makes its facility and restores it afterwards, while the tests
 * read, write or block the entry file directly. The last test joins both levels by running an App
 * over the real facility.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "desktop/preferences.h"
#include "desktop/tray_menu.h"
#include "desktop_harness.h"
#include "platform/posix/linux_backend.h"

namespace kestrelon {
namespace {

namespace fs = std::filesystem;
using testing::make_harness;

TEST(StartAtSignIn, ToggleFollowsTheFacilitysAnswer) {
    auto& h = make_harness();
    toggle_start_at_sign_in(h.app);
    EXPECT_TRUE(h.autostart.enabled);
    toggle_start_at_sign_in(h.app);
    EXPECT_FALSE(h.autostart.enabled);
    h.shell.run_posted();
    EXPECT_TRUE(h.dialogs.shown().empty());
}

TEST(StartAtSignIn, FailuresShowTheFacilitysTextAlone) {
    auto& query = make_harness();
    query.autostart.fail_query = "Permission denied (os error 13)";
    toggle_start_at_sign_in(query.app);
    query.shell.run_posted();
    EXPECT_EQ(query.dialog_texts(), std::vector<std::string>{"Permission denied (os error 13)"});
    // Without a known state there is no opposite to choose, so the toggle stops after the failed
    // query.
    EXPECT_EQ(query.autostart.changes, 0);

    auto& change = make_harness();
    change.autostart.fail_change = "Read-only file system (os error 30)";
    toggle_start_at_sign_in(change.app);
    change.shell.run_posted();
    // The whole text is compared, so a lead line like the one in the quit dialogs would fail here.
    EXPECT_EQ(change.dialog_texts(), std::vector<std::string>{"Read-only file system (os error 30)"});
}

// The XDG entry behind the facility, in a private config folder.
class XdgAutostartTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so the old value is kept for TearDown. nullopt
    // records that the variable was unset, which is not the same as set but empty.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrelon-autostart-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        old_config_ = old ? std::optional<std::string>(old) : std::nullopt;
        // The final 1 replaces an existing value; with 0 a variable that is already set would
        // stay, and the tests would work in the user's own config folder.
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        // Only the path is built here. The autostart folder does not exist yet, so enable has to
        // create it.
        entry_ = root_ / "autostart" / "com.kestrelon.desktop.desktop";
    }
    void TearDown() override {
        if (old_config_) {
            setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A missing file also reads as an empty string, so the tests check existence separately.
    std::string entry_text() const {
        std::ifstream in(entry_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_, entry_;
    std::optional<std::string> old_config_;
};

TEST_F(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    auto autostart = platform::make_xdg_autostart({"--startup"});
    // A missing entry is an ordinary answer, false, and not an error.
    EXPECT_EQ(autostart->is_enabled(), false);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled(), true);

    // The link names the running program, here the test binary, so the expected Exec line depends
    // on where the tests are built. The quotes keep a path with spaces as one argument.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(entry_text(), "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Kestrelon\n"
                            "Exec=\"" + exe + "\" --startup\n"
                            "X-GNOME-Autostart-enabled=true\n");
    EXPECT_FALSE(fs::exists(entry_.string() + ".tmp"));

    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(entry_));
    EXPECT_EQ(autostart->is_enabled(), false);
    EXPECT_TRUE(autostart->disable());  // nothing left to remove is still success
}

// Hidden=true and X-GNOME-Autostart-enabled=false both switch an entry off, as the
// session managers read it; only keys of the main group count.
TEST_F(XdgAutostartTest, WhichEntriesCountAsEnabled) {
    struct Case {
        const char* entry;
        bool enabled;
    };
    // An entry with neither key is on. Spaces around the equals sign and CRLF line ends do not
    // hide a key, Hidden=true wins over X-GNOME-Autostart-enabled=true, and a line starting with #
    // is a comment. A new group header ends the main group, so Hidden=true below [Desktop Action
    // x] leaves the entry on.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=kestrelon\n", true},
        {"[Desktop Entry]\nType=Application\nExec=kestrelon\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=kestrelon\nHidden = true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=kestrelon\nHidden=false\n", true},
        {"[Desktop Entry]\nType=Application\nExec=kestrelon\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\r\nExec=kestrelon\r\nX-GNOME-Autostart-enabled = false\r\n", false},
        {"[Desktop Entry]\nType=Application\nExec=kestrelon\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=kestrelon\n# X-GNOME-Autostart-enabled=false\n", true},
        {"[Desktop Entry]\nExec=kestrelon\n[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\nExec=kestrelon\n[Desktop Action x]\nX-GNOME-Autostart-enabled=false\n", true},
    };
    auto autostart = platform::make_xdg_autostart({"--startup"});
    // An ofstream does not create folders, and enable has not run yet in this test.
    fs::create_directories(entry_.parent_path());
    for (const Case& c : cases) {
        std::ofstream(entry_, std::ios::binary | std::ios::trunc) << c.entry;
        auto enabled = autostart->is_enabled();
        // Ends the test before the next line would read a value from a failed result.
        ASSERT_TRUE(enabled) << enabled.error().text;
        EXPECT_EQ(*enabled, c.enabled) << c.entry;
    }
    // Enabling again writes an entry that counts as enabled.
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled(), true);
}

TEST_F(XdgAutostartTest, FolderProblemsAreSystemErrors) {
    // Paths below a regular file fail with error 20, which differs from a missing entry: that one
    // counts as off, and removing it succeeds. Here is_enabled and disable have to report the
    // error as well.
    std::ofstream(root_ / "autostart") << "a file where the folder belongs";
    auto autostart = platform::make_xdg_autostart({"--startup"});
    EXPECT_EQ(autostart->is_enabled(), fail("Not a directory (os error 20)"));
    EXPECT_EQ(autostart->enable(), fail("Not a directory (os error 20)"));
    EXPECT_EQ(autostart->disable(), fail("Not a directory (os error 20)"));
}

// The tray mark after a change made outside the shell: still ticked until the next
// toggle, which re-enables because the facility says it is off.
TEST_F(XdgAutostartTest, RemovedBehindTheShellsBackTheToggleEnablesAgain) {
    auto autostart = platform::make_xdg_autostart({"--startup"});
    ASSERT_TRUE(autostart->enable());

    // Synchronous from here on, so a local App over the real facility is enough.
    auto& h = make_harness();
    // The harness supplies the other facilities, and *autostart takes the place of its fake. It is
    // declared before app and so is destroyed after it.
    App app(Facilities{h.shell, h.dialogs, h.tray, h.opener, *autostart, h.http, h.installer, h.processes, h.locks,
                       h.folders, shell_config()},
            {"kestrelon"});
    ASSERT_TRUE(build_tray(app, true, true));
    EXPECT_TRUE(h.tray.checks["startup"]->checked);

    fs::remove(entry_);
    EXPECT_TRUE(h.tray.checks["startup"]->checked);
    h.tray.description->on_menu("startup");
    // A toggle that went by the mark would have asked for disable and left no file.
    EXPECT_TRUE(fs::exists(entry_));
    EXPECT_TRUE(h.tray.checks["startup"]->checked);
}

}  // namespace
}  // namespace kestrelon
