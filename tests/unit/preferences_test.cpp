/*
 * Checks how the close-to-tray preference is read from its file, toggled, and kept when a write
 * fails. The reading tests place bytes in a fresh temporary folder and call read_close_to_tray;
 * the toggle tests give a harness the preference path and compare the flag in memory with the
 * file. The failure cases go through the tray menu and then a close request, so one run covers the
 * value, the mark, the dialog and the window. Dialogs and window changes come from posted work, so
 * run_posted goes before those checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "desktop/preferences.h"
#include "desktop/quit.h"
#include "desktop/tray_menu.h"
#include "desktop_harness.h"

namespace kestrelon {
namespace {

namespace fs = std::filesystem;
using testing::make_harness;

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "kestrelon-prefs-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error_code, remove_all reports a filesystem error instead of throwing, and an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The temporary stream closes at the end of the statement, so the bytes are there for the next
// read. Binary mode keeps line ends as given.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CloseToTrayPreference, ReadsTrueOnlyForTheExactWordOrAnUnreadableFile) {
    struct Case {
        std::optional<std::string> content;  // none: no file
        bool value;
    };
    // Valid text is compared exactly, so a trailing newline, a leading space or a byte order mark
    // gives false. The last three rows are not valid UTF-8 and count as unreadable, which gives
    // true like a missing file.
    const Case cases[] = {
        {std::nullopt, true},
        {"true", true},
        {"false", false},
        {"true\n", false},
        {"true\r\n", false},
        {" true", false},
        {"TRUE", false},
        {"", false},
        {"\xEF\xBB\xBFtrue", false},
        {"tr\xFF" "ue", true},
        {"\xC0\xAF", true},
        {"\xED\xA0\x80", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // An empty string still creates a file; only nullopt leaves the folder empty.
        if (c.content) write_file(dir.path / "close-to-tray", *c.content);
        auto preference = read_close_to_tray(dir.path);
        EXPECT_EQ(preference.path, dir.path / "close-to-tray");
        EXPECT_EQ(preference.value, c.value) << (c.content ? *c.content : "(no file)");
        EXPECT_EQ(fs::exists(dir.path / "close-to-tray"), c.content.has_value());
    }
}

TEST(CloseToTrayPreference, AFolderInPlaceOfTheFileReadsAsOn) {
    TempDir dir;
    fs::create_directory(dir.path / "close-to-tray");
    EXPECT_TRUE(read_close_to_tray(dir.path).value);
}

TEST(CloseToTrayPreference, ReadingDoesNotCreateTheFolder) {
    TempDir dir;
    auto preference = read_close_to_tray(dir.path / "com.kestrelon.desktop");
    EXPECT_TRUE(preference.value);
    EXPECT_FALSE(fs::exists(dir.path / "com.kestrelon.desktop"));
}

TEST(CloseToTrayPreference, TogglesWriteTheBareWordThroughATemporaryFile) {
    TempDir dir;
    // The parent folder does not exist yet, so the first toggle has to create it.
    fs::path file = dir.path / "com.kestrelon.desktop" / "close-to-tray";
    auto& h = make_harness({.close_to_tray = true, .preferences_path = file});
    toggle_close_to_tray(h.app);
    EXPECT_FALSE(h.desktop().close_to_tray);
    EXPECT_EQ(file_text(file), "false");
    toggle_close_to_tray(h.app);
    EXPECT_TRUE(h.desktop().close_to_tray);
    EXPECT_EQ(file_text(file), "true");
    EXPECT_FALSE(fs::exists(dir.path / "com.kestrelon.desktop" / "close-to-tray.tmp"));
    EXPECT_TRUE(read_close_to_tray(file.parent_path()).value);
    // A failed write is reported in a posted dialog, so an empty list means something only after
    // the queue has run.
    h.shell.run_posted();
    EXPECT_TRUE(h.dialogs.shown().empty());
}

// Root ignores permission bits, so each failure comes from the shape of the tree:
// a regular file where a folder must be, or a folder where a file must be.
TEST(CloseToTrayPreference, AFailedToggleKeepsTheValueTheFileAndTheMark) {
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path& root)> arrange;  // returns the preference path
        std::string shown;
        // The second case leaves the folder that blocked the temporary name, the third a written
        // temporary whose rename failed. The other two stop before a temporary exists.
        bool temporary_left;
    };
    const Case cases[] = {
        {"folder cannot be created",
         [](const fs::path& root) {
             write_file(root / "not-a-folder", "x");
             return root / "not-a-folder" / "com.kestrelon.desktop" / "close-to-tray";
         },
         "Not a directory (os error 20)", false},
        {"temporary file cannot be written",
         [](const fs::path& root) {
             fs::create_directories(root / "close-to-tray.tmp");
             return root / "close-to-tray";
         },
         "Is a directory (os error 21)", true},
        {"rename cannot replace",
         [](const fs::path& root) {
             fs::create_directories(root / "close-to-tray" / "inside");
             return root / "close-to-tray";
         },
         "Is a directory (os error 21)", true},
        {"path without a folder", [](const fs::path&) { return fs::path("close-to-tray"); },
         "KESTRELON_PREFERENCES_INVALID", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path file = c.arrange(dir.path);
        auto& h = make_harness({.close_to_tray = true, .preferences_path = file});
        ASSERT_TRUE(build_tray(h.app, true, true));
        ASSERT_TRUE(h.tray.spec);
        h.tray.checks["tray"]->checked = false;  // what the menu shows right after the click
        h.tray.spec->on_menu("tray");
        h.shell.run_posted();
        EXPECT_TRUE(h.desktop().close_to_tray) << c.name;
        // The mark was set to false above, so true here shows that the failed toggle put it back.
        EXPECT_TRUE(h.tray.checks["tray"]->checked) << c.name;
        EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{c.shown}) << c.name;
        if (c.temporary_left) {
            fs::path temporary = file;
            // += appends to the name and gives close-to-tray.tmp, where /= would name something
            // inside it.
            temporary += ".tmp";
            EXPECT_TRUE(fs::exists(temporary)) << c.name;
        }
        // The close button keeps hiding the window.
        platform::WindowEvent event{platform::WindowEventKind::close_requested};
        handle_window_event(h.app, h.main_window(), event);
        h.shell.run_posted();
        EXPECT_FALSE(h.main_window().visible) << c.name;
        EXPECT_FALSE(h.desktop().busy.load()) << c.name;
    }
}

}  // namespace
}  // namespace kestrelon
