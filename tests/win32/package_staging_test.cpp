#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/package_staging.h"

namespace kestrelon::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

// What earlier updates left in the user's temporary folder, beside what is not ours:
// only our staging folders go, and a link is never followed.
TEST(Win32PackageStaging, RemovesOnlyOurStagingFoldersAndFollowsNoLink) {
    fs::path folder = fs::temp_directory_path() / ("kestrelon-staging-test-" + std::to_string(std::random_device{}()));
    fs::path root = folder / "tmp", elsewhere = folder / "elsewhere";
    fs::create_directories(root);
    fs::create_directories(elsewhere);
    write(elsewhere / "victim", "keep");

    auto staged = stage_package(root, "kestrelon-setup.exe", "MZ");
    ASSERT_TRUE(staged) << staged.error().text;
    fs::create_directory(root / "kestrelon-update-7");
    fs::create_directories(root / "kestrelon-update-8" / "folder");
    write(root / "kestrelon-update-8" / "installer.exe", "MZ");
    write(root / "kestrelon-update-9", "a file");
    for (const char* name : {"kestrelon-update-", "kestrelon-update-abc", "kestrelon-update-12345678901",
                             "kestrelon-updates-1"})
        fs::create_directory(root / name);
    // A planted directory link, where the system lets this user make one (Wine claims
    // to and makes none).
    bool linked = CreateSymbolicLinkW((root / "kestrelon-update-6").c_str(), elsewhere.c_str(),
                                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                  GetFileAttributesW((root / "kestrelon-update-6").c_str()) != INVALID_FILE_ATTRIBUTES;

    // Made just now: only a grace of none lets them go.
    EXPECT_EQ(remove_stale_staging(root), 0u);
    EXPECT_EQ(remove_stale_staging(root, std::chrono::seconds(0)), 2u);

    EXPECT_FALSE(fs::exists(staged->parent_path()));
    EXPECT_FALSE(fs::exists(root / "kestrelon-update-7"));
    EXPECT_TRUE(fs::exists(root / "kestrelon-update-8" / "installer.exe"));
    EXPECT_TRUE(fs::is_regular_file(root / "kestrelon-update-9"));
    for (const char* name : {"kestrelon-update-", "kestrelon-update-abc", "kestrelon-update-12345678901",
                             "kestrelon-updates-1"})
        EXPECT_TRUE(fs::is_directory(root / name)) << name;
    if (linked) {
        DWORD attributes = GetFileAttributesW((root / "kestrelon-update-6").c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << attributes;
    }
    std::ifstream victim(elsewhere / "victim");
    std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep");

    EXPECT_EQ(remove_stale_staging(folder / "absent"), 0u);
    victim.close();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kestrelon::platform
