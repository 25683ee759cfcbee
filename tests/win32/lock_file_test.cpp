/*
 * Checks the Win32 lock file against real files: opening creates it when missing, keeps every
 * second open out until the lock is released, and leaves existing content alone. A refusal is
 * sorted by sharing_violation, true when another holder is in the way, and carries the system's
 * code in its text. The tests that write files use separate folder names, so they do not disturb
 * one another.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

// Both the removal and the creation throw on failure, so a leftover that cannot be deleted fails
// the test here instead of skewing its result.
std::filesystem::path fresh_folder(const char* name) {
    auto folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(Win32LockFile, CreatedWhenMissingAndExclusiveWhileHeld) {
    auto locks = make_win32_lock_files();
    auto path = fresh_folder("kestrelon-lock-test") / ".kestrelon-console.lock";
    auto held = locks->open_exclusive(path);
    ASSERT_TRUE(held) << held.error().error.text;
    EXPECT_TRUE(std::filesystem::exists(path));

    // Windows applies sharing to each open handle, not to each process, so a second open from this
    // same process is refused as another process's would be.
    auto second = locks->open_exclusive(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().sharing_violation);
    EXPECT_NE(second.error().error.text.find("(os error 32)"), std::string::npos) << second.error().error.text;

    held->reset();
    EXPECT_TRUE(locks->open_exclusive(path)) << "closing the lock releases it";
}

TEST(Win32LockFile, NeverTruncatesAnExistingFile) {
    auto path = fresh_folder("kestrelon-lock-keep") / ".kestrelon-console.lock";
    // The temporary stream closes at the end of the statement; a handle still open here would make
    // the exclusive open fail.
    std::ofstream(path) << "kept";
    {
        auto held = make_win32_lock_files()->open_exclusive(path);
        ASSERT_TRUE(held);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

// A per-machine installation leaves the file where users may not write; holding it
// open for reading with no sharing locks out every other open just the same.
TEST(Win32LockFile, AFileThatCannotBeWrittenIsHeldForReading) {
    const auto leftover = std::filesystem::temp_directory_path() / "kestrelon-lock-read-only" / ".kestrelon-console.lock";
    // Has to come before fresh_folder(), since a read-only file can stop the removal. The result
    // is ignored because the file is normally absent.
    SetFileAttributesW(leftover.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);  // from a run that failed
    auto path = fresh_folder("kestrelon-lock-read-only") / ".kestrelon-console.lock";
    std::ofstream(path) << "kept";
    ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    auto locks = make_win32_lock_files();
    {
        auto held = locks->open_exclusive(path);
        ASSERT_TRUE(held) << held.error().error.text;
        auto second = locks->open_exclusive(path);
        ASSERT_FALSE(second);
        EXPECT_TRUE(second.error().sharing_violation) << second.error().error.text;
    }
    EXPECT_TRUE(locks->open_exclusive(path)) << "closing the lock releases it";
    SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

// Where the file is missing and cannot be created, the refusal stands and nothing is made.
TEST(Win32LockFile, AFileThatCannotBeCreatedIsTheRefusal) {
    const char* folder = std::getenv("KESTRELON_TEST_UNWRITABLE_FOLDER");
    if (folder == nullptr) GTEST_SKIP() << "run through lock_file_as_user.test.sh";
    auto path = std::filesystem::path(folder) / ".kestrelon-console.lock";
    auto result = make_win32_lock_files()->open_exclusive(path);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().sharing_violation);
    // Code 5 is access denied, as against 32 for a sharing violation.
    EXPECT_NE(result.error().error.text.find("(os error 5)"), std::string::npos) << result.error().error.text;
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Win32LockFile, OtherErrorsAreNotSharingViolations) {
    // The code is left open, as a missing drive and a missing folder report different ones.
    auto result = make_win32_lock_files()->open_exclusive("Z:\\no\\such\\folder\\x.lock");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().sharing_violation);
    EXPECT_NE(result.error().error.text.find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace kestrelon::platform
