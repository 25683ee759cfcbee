#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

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

    auto second = locks->open_exclusive(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().sharing_violation);
    EXPECT_NE(second.error().error.text.find("(os error 32)"), std::string::npos) << second.error().error.text;

    held->reset();
    EXPECT_TRUE(locks->open_exclusive(path)) << "closing the lock releases it";
}

TEST(Win32LockFile, NeverTruncatesAnExistingFile) {
    auto path = fresh_folder("kestrelon-lock-keep") / ".kestrelon-console.lock";
    std::ofstream(path) << "kept";
    {
        auto held = make_win32_lock_files()->open_exclusive(path);
        ASSERT_TRUE(held);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

TEST(Win32LockFile, OtherErrorsAreNotSharingViolations) {
    auto result = make_win32_lock_files()->open_exclusive("Z:\\no\\such\\folder\\x.lock");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().sharing_violation);
    EXPECT_NE(result.error().error.text.find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace kestrelon::platform
