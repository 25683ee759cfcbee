#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/package_staging.h"
#include "platform/posix/linux_backend.h"
#include "updates/signing_fixture.h"

namespace kestrelon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

    EXPECT_EQ(platform::remove_stale_staging(root, 0s), 3u);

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

// Linux lets files be removed while a program runs from them: the folder an installer
// still runs from is left alone however old it is, and goes once the installer has
// ended. One changed within the grace is left alone too, whoever holds it.
TEST(UpdateStaging, AFolderInUseIsLeftAlone) {
    testing::TempFolder folder;
    const fs::path root = folder.path / "tmp", signals = folder.path / "signals";
    fs::create_directories(root);
    fs::create_directories(signals);
    // Runs until told to end, as an installer would while it replaces the files.
    auto running = platform::stage_package(
        root, "kestrelon-setup",
        "#!/bin/sh\n: >'" + (signals / "started").string() + "'\nwhile [ ! -e '" + (signals / "end").string() +
            "' ]; do sleep 0.05; done\n");
    ASSERT_TRUE(running) << running.error().text;
    auto started = platform::make_posix_installer_launcher()->start(*running, {"--update"});
    ASSERT_TRUE(started) << started.error().text;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(signals / "started") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(signals / "started")) << "the installer did not start";

    EXPECT_EQ(platform::remove_stale_staging(root, 0s), 0u);
    EXPECT_TRUE(fs::exists(*running));

    testing::write_file(signals / "end", "");
    std::size_t removed = 0;
    deadline = std::chrono::steady_clock::now() + 20s;
    while ((removed = platform::remove_stale_staging(root, 0s)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(removed, 1u) << "the folder was not removed once its installer had ended";
    EXPECT_FALSE(fs::exists(running->parent_path()));

    // Nobody holds this one: only the grace keeps it, until its last change is older.
    auto left = platform::stage_package(root, "kestrelon-setup", "#!/bin/sh\n");
    ASSERT_TRUE(left) << left.error().text;
    EXPECT_EQ(platform::remove_stale_staging(root), 0u);
    auto before_grace = std::chrono::system_clock::now() - platform::staging_grace - 1min;
    const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(before_grace), 0},
                                      {std::chrono::system_clock::to_time_t(before_grace), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left->parent_path().c_str(), times, 0), 0);
    EXPECT_EQ(platform::remove_stale_staging(root), 1u);
}

}  // namespace
}  // namespace kestrelon
