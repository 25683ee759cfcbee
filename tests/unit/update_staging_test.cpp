#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/package_staging.h"
#include "updates/signing_fixture.h"

namespace kestrelon {
namespace {

namespace fs = std::filesystem;

// What earlier updates may have left in a temporary folder that other users share,
// beside what they and others may have put there to be removed in its place: only our
// own staging folders go, and nothing is followed through a link.
TEST(UpdateStaging, RemovesOnlyThisUsersStagingFoldersAndFollowsNoLink) {
    testing::TempFolder folder;
    const fs::path root = folder.path / "tmp", elsewhere = folder.path / "elsewhere";
    fs::create_directories(root);
    fs::create_directories(elsewhere / "victim-folder");
    testing::write_file(elsewhere / "victim-file", "keep");
    testing::write_file(elsewhere / "victim-folder" / "inside", "keep");

    auto make_folder = [&](const char* name, fs::perms mode) {
        fs::create_directory(root / name);
        fs::permissions(root / name, mode);
        return root / name;
    };
    const auto owner_only = fs::perms::owner_all;

    // Ours: the way an update stages its installer, an empty one, one holding a link.
    auto staged = platform::stage_package(root, "kestrelon-setup", "#!/bin/sh\n");
    ASSERT_TRUE(staged) << staged.error().text;
    make_folder("kestrelon-update-Empty0", owner_only);
    fs::create_symlink(elsewhere / "victim-file", make_folder("kestrelon-update-Link00", owner_only) / "installer");

    // Not ours.
    fs::create_directory_symlink(elsewhere / "victim-folder", root / "kestrelon-update-Plant0");
    testing::write_file(make_folder("kestrelon-update-Open00", fs::perms::owner_all | fs::perms::group_read |
                                                                   fs::perms::group_exec | fs::perms::others_read |
                                                                   fs::perms::others_exec) /
                            "installer",
                        "x");
    fs::create_directory(make_folder("kestrelon-update-Deeper", owner_only) / "folder");
    testing::write_file(root / "kestrelon-update-Deeper" / "installer", "x");
    testing::write_file(root / "kestrelon-update-File00", "x");
    for (const char* name : {"kestrelon-update-toolong", "kestrelon-update-abc", "kestrelon-update-ab.def",
                             "kestrelon-updates-abcd", "other-update-abcdef"})
        make_folder(name, owner_only);
    // Another user's, when this test may hand a folder to one.
    auto others = make_folder("kestrelon-update-Other0", owner_only);
    bool other_user = ::chown(others.c_str(), 65534, 65534) == 0;

    EXPECT_EQ(platform::remove_stale_staging(root), 3u);

    EXPECT_FALSE(fs::exists(staged->parent_path()));
    EXPECT_FALSE(fs::exists(root / "kestrelon-update-Empty0"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "kestrelon-update-Link00")));
    EXPECT_EQ(testing::read_file(elsewhere / "victim-file"), "keep");
    EXPECT_TRUE(fs::is_symlink(root / "kestrelon-update-Plant0"));
    EXPECT_EQ(testing::read_file(elsewhere / "victim-folder" / "inside"), "keep");
    EXPECT_TRUE(fs::exists(root / "kestrelon-update-Open00" / "installer"));
    EXPECT_TRUE(fs::exists(root / "kestrelon-update-Deeper" / "installer"));
    EXPECT_TRUE(fs::exists(root / "kestrelon-update-File00"));
    for (const char* name : {"kestrelon-update-toolong", "kestrelon-update-abc", "kestrelon-update-ab.def",
                             "kestrelon-updates-abcd", "other-update-abcdef"})
        EXPECT_TRUE(fs::is_directory(root / name)) << name;
    if (other_user) {
        EXPECT_TRUE(fs::is_directory(others));
    }

    // A missing root is nothing to remove.
    EXPECT_EQ(platform::remove_stale_staging(folder.path / "absent"), 0u);
}

}  // namespace
}  // namespace kestrelon
