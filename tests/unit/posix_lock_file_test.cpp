// The installation lock on POSIX, against itself and against another program.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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
    ProcessSpec description;
    description.program = "/usr/bin/flock";
    description.arguments = {"-x", path.string(), "-c", "echo held; read line"};
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    auto flock = holder->spawn(description);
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

TEST_F(PosixLockFile, ASymbolicLinkIsRefusedAndNothingIsCreatedBehindIt) {
    // Whoever may write the folder could point the lock at a file that an installer mode
    // running as root would then create, or at one it would hold open.
    std::filesystem::path elsewhere = temp.path() / "elsewhere";
    std::filesystem::create_symlink(elsewhere, path);
    auto dangling = locks->open_exclusive(path);
    ASSERT_FALSE(dangling);
    EXPECT_FALSE(dangling.error().sharing_violation);
    EXPECT_EQ(dangling.error().error.text, "Too many levels of symbolic links (os error 40)");
    EXPECT_FALSE(std::filesystem::exists(elsewhere));

    { std::ofstream(elsewhere) << "someone's file"; }
    auto existing = locks->open_exclusive(path);
    ASSERT_FALSE(existing);
    EXPECT_EQ(existing.error().error.text, "Too many levels of symbolic links (os error 40)");
}

// An installation that the user may not write, as a system-wide package leaves it: the
// folder and the lock file belong to someone else and are read-only for this user.
class ReadOnlyInstallation : public PosixLockFile {
protected:
    void SetUp() override {
        // As root only another user is refused a write; the test then drops to `nobody`.
        as_root = ::geteuid() == 0;
        std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
    }
    void TearDown() override { std::filesystem::permissions(temp.path(), std::filesystem::perms(0755)); }

    void make_read_only(std::filesystem::perms file_mode) {
        if (std::filesystem::exists(path)) std::filesystem::permissions(path, file_mode);
        std::filesystem::permissions(temp.path(), std::filesystem::perms(0555));
    }

    // What the child process has: its report to the parent, and a wait until the parent
    // has done what it does while the child says "held".
    struct Child {
        int report_fd, gate_fd;
        void say(const std::string& text) const { (void)!::write(report_fd, text.data(), text.size()); }
        void wait_for_parent() const {
            char byte;
            while (::read(gate_fd, &byte, 1) > 0) {
            }
        }
    };

    // Runs `body` in a child process as a user who cannot write the installation and
    // returns what it said; `while_held` runs once it has said "held\n".
    std::string in_child(const std::function<void(const Child&)>& body, const std::function<void()>& while_held = {}) {
        int output[2], gate[2];
        if (::pipe(output) != 0 || ::pipe(gate) != 0) return "pipe failed";
        pid_t child = ::fork();
        if (child == 0) {
            ::close(output[0]);
            ::close(gate[1]);
            if (as_root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                            ::setresuid(65534, 65534, 65534) != 0)) {
                ::_exit(3);
            }
            body(Child{output[1], gate[0]});
            ::_exit(0);
        }
        ::close(output[1]);
        ::close(gate[0]);
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            if (gate[1] >= 0 && text.ends_with("held\n")) {
                if (while_held) while_held();
                ::close(gate[1]);
                gate[1] = -1;
            }
        }
        if (gate[1] >= 0) ::close(gate[1]);
        ::close(output[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "[child failed]";
        return text;
    }

    static std::string outcome(const std::expected<std::unique_ptr<LockFile>, LockOpenError>& opened) {
        if (opened) return "locked";
        return (opened.error().sharing_violation ? "busy: " : "refused: ") + opened.error().error.text;
    }

    bool as_root = false;
};

TEST_F(ReadOnlyInstallation, AnExistingFileIsLockedThroughAReadOnlyDescriptor) {
    { std::ofstream(path) << "shipped"; }
    make_read_only(std::filesystem::perms(0444));
    std::string seen = in_child([&](const Child& child) {
        auto first = locks->open_exclusive(path);
        auto second = locks->open_exclusive(path);
        child.say(outcome(first) + "; " + outcome(second));
    });
    EXPECT_EQ(seen, "locked; busy: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(content(), "shipped");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
}

// The lock is the same whichever way the file was opened: an installer mode of the
// owner waits for the other user's shell.
TEST_F(ReadOnlyInstallation, AReadOnlyHolderKeepsAWritingOpenerOut) {
    { std::ofstream created(path); }
    make_read_only(std::filesystem::perms(0444));
    std::string while_held;
    std::string seen = in_child(
        [&](const Child& child) {
            auto held = locks->open_exclusive(path);
            child.say(outcome(held) + " held\n");
            child.wait_for_parent();
        },
        [&] { while_held = outcome(locks->open_exclusive(path)); });
    EXPECT_EQ(seen, "locked held\n");
    EXPECT_EQ(while_held, "busy: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(outcome(locks->open_exclusive(path)), "locked");
}

TEST_F(ReadOnlyInstallation, AMissingOrUnreadableFileIsTheOpenError) {
    make_read_only(std::filesystem::perms(0444));
    std::string missing = in_child([&](const Child& child) { child.say(outcome(locks->open_exclusive(path))); });
    EXPECT_EQ(missing, "refused: Permission denied (os error 13)");
    EXPECT_FALSE(std::filesystem::exists(path));

    std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
    { std::ofstream created(path); }
    make_read_only(std::filesystem::perms(0000));
    std::string unreadable = in_child([&](const Child& child) { child.say(outcome(locks->open_exclusive(path))); });
    EXPECT_EQ(unreadable, "refused: Permission denied (os error 13)");
}

}  // namespace
}  // namespace kestrelon::platform
