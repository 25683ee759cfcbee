// The installation lock on POSIX, against itself and against another program.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix/linux_backend.h"
#include "unit/temp_folder.h"

namespace kestrelon::platform {
namespace {

using namespace std::chrono_literals;

class PosixLockFile : public testing::Test {
protected:
    std::unique_ptr<LockFiles> locks = make_posix_lock_files();
    testing_support::TempFolder temp;
    std::filesystem::path path = temp.path() / ".kestrelon-console.lock";

    std::string content() const {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
};

TEST_F(PosixLockFile, CreatesTheFileAndRefusesASecondHolderUntilReleased) {
    auto first = locks->open_exclusive(path);
    ASSERT_TRUE(first) << first.error().error.text;
    EXPECT_TRUE(std::filesystem::exists(path));

    auto second = locks->open_exclusive(path);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().sharing_violation);
    EXPECT_EQ(second.error().error.text, "Resource temporarily unavailable (os error 11)");

    first->reset();
    auto third = locks->open_exclusive(path);
    EXPECT_TRUE(third);
    first->reset();
    third->reset();
    // Closing never deletes the file.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(PosixLockFile, NeverTruncatesOrWrites) {
    { std::ofstream(path) << "left by someone"; }
    {
        auto lock = locks->open_exclusive(path);
        ASSERT_TRUE(lock);
        EXPECT_EQ(content(), "left by someone");
    }
    EXPECT_EQ(content(), "left by someone");
}

TEST_F(PosixLockFile, ALockHeldByAnotherProgramIsTheSharingViolation) {
    auto holder = make_posix_process_launcher();
    ProcessSpec spec;
    spec.program = "/usr/bin/flock";
    spec.arguments = {"-x", path.string(), "-c", "echo held; read line"};
    spec.stdin_spec = StreamSpec::pipe();
    spec.stdout_spec = StreamSpec::pipe();
    auto flock = holder->spawn(spec);
    ASSERT_TRUE(flock) << flock.error().text;
    char buffer[16];
    auto got = flock->stdout_pipe->read(buffer);  // "held": the lock is taken
    ASSERT_TRUE(got && *got > 0);

    auto refused = locks->open_exclusive(path);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().sharing_violation);

    flock->stdin_pipe.reset();  // ends `read`, and with it the other program's lock
    ASSERT_TRUE(flock->child->wait());
    EXPECT_TRUE(locks->open_exclusive(path));
}

TEST_F(PosixLockFile, OtherOpenFailuresAreNotSharingViolations) {
    auto missing = locks->open_exclusive(temp.path() / "no-folder" / "lock");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().sharing_violation);
    EXPECT_EQ(missing.error().error.text, "No such file or directory (os error 2)");

    auto a_folder = locks->open_exclusive(temp.path());
    ASSERT_FALSE(a_folder);
    EXPECT_FALSE(a_folder.error().sharing_violation);
    EXPECT_EQ(a_folder.error().error.text, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace kestrelon::platform
