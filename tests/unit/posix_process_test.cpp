// The POSIX process launcher with real child processes (/bin/sh).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/posix/linux_backend.h"
#include "unit/temp_folder.h"

namespace kestrelon::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec shell(std::string script) {
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", std::move(script)};
    return spec;
}

std::string drain(PipeReader& reader) {
    std::string all;
    char buffer[4096];
    for (;;) {
        auto got = reader.read(buffer);
        if (!got || *got == 0) return all;
        all.append(buffer, *got);
    }
}

class PosixProcess : public testing::Test {
protected:
    std::unique_ptr<ProcessLauncher> launcher = make_posix_process_launcher();
    testing_support::TempFolder temp;
};

TEST_F(PosixProcess, PipesBothWaysAndReportsTheExitCode) {
    auto spec = shell("read line; echo \"got $line\"; exit 7");
    spec.stdin_spec = StreamSpec::pipe();
    spec.stdout_spec = StreamSpec::pipe();
    auto spawned = launcher->spawn(spec);
    ASSERT_TRUE(spawned) << spawned.error().text;
    ASSERT_TRUE(spawned->stdin_pipe && spawned->stdout_pipe);
    ASSERT_TRUE(spawned->stdin_pipe->write_all("hello\n"));
    EXPECT_EQ(drain(*spawned->stdout_pipe), "got hello\n");
    auto code = spawned->child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    // Once reaped, the code stays known.
    auto again = spawned->child->try_wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, std::optional<int>(7));
}

TEST_F(PosixProcess, TheChildGetsExactlyTheGivenEnvironmentAndFolder) {
    auto spec = shell("pwd; env | LC_ALL=C sort");
    spec.environment = Environment{{"ONLY_THIS", "a=b c"}, {"PATH", "/usr/bin:/bin"}};
    spec.working_directory = temp.path();
    spec.stdout_spec = StreamSpec::pipe();
    auto spawned = launcher->spawn(spec);
    ASSERT_TRUE(spawned) << spawned.error().text;
    std::string out = drain(*spawned->stdout_pipe);
    EXPECT_TRUE(out.starts_with(std::filesystem::canonical(temp.path()).string() + "\n")) << out;
    EXPECT_NE(out.find("\nONLY_THIS=a=b c\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("HOME="), std::string::npos) << out;
    ASSERT_TRUE(spawned->child->wait());
}

TEST_F(PosixProcess, StartFailuresAreTheSystemsMessages) {
    ProcessSpec no_node;
    no_node.program = temp.path() / "engine" / "node";
    auto missing_program = launcher->spawn(no_node);
    ASSERT_FALSE(missing_program);
    EXPECT_EQ(missing_program.error().text, "No such file or directory (os error 2)");

    auto missing_folder = shell("exit 0");
    missing_folder.working_directory = temp.path() / "nowhere";
    auto spawned = launcher->spawn(missing_folder);
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().text, "No such file or directory (os error 2)");

    auto bad_log = shell("exit 0");
    bad_log.stderr_spec = StreamSpec::append_to(temp.path() / "no-folder" / "engine.log");
    auto log_failed = launcher->spawn(bad_log);
    ASSERT_FALSE(log_failed);
    EXPECT_EQ(log_failed.error().text, "No such file or directory (os error 2)");
}

TEST_F(PosixProcess, AppendsToTheLogAndNeverTruncatesIt) {
    auto log = temp.path() / "engine.log";
    { std::ofstream(log) << "earlier\n"; }
    for (const char* word : {"one", "two"}) {
        auto spec = shell(std::string("echo ") + word + " >&2");
        spec.stderr_spec = StreamSpec::append_to(log);
        auto spawned = launcher->spawn(spec);
        ASSERT_TRUE(spawned) << spawned.error().text;
        ASSERT_TRUE(spawned->child->wait());
    }
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    EXPECT_EQ(text.str(), "earlier\none\ntwo\n");
}

// Descriptors the test process itself got without close-on-exec (from its own parent);
// they are not the launcher's to close.
std::set<std::string> inherited_descriptors() {
    std::set<std::string> fds = {"0", "1", "2"};
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) fds.insert(std::to_string(fd));
    }
    return fds;
}

TEST_F(PosixProcess, NoDescriptorOfTheShellLeaksIntoAChild) {
    // Lists the shell's own descriptors (": " keeps sh from exec'ing ls in its place).
    auto spec = shell("ls /proc/$$/fd; :");
    spec.stdin_spec = StreamSpec::pipe();
    spec.stdout_spec = StreamSpec::pipe();
    spec.stderr_spec = StreamSpec::append_to(temp.path() / "err.log");
    auto lock = make_posix_lock_files()->open_exclusive(temp.path() / "lock");
    ASSERT_TRUE(lock);
    // Another child's pipes, alive at the same time, must not reach this one either.
    auto other = shell("cat");
    other.stdin_spec = StreamSpec::pipe();
    other.stdout_spec = StreamSpec::pipe();
    auto sibling = launcher->spawn(other);
    ASSERT_TRUE(sibling);
    auto expected = inherited_descriptors();
    auto spawned = launcher->spawn(spec);
    ASSERT_TRUE(spawned) << spawned.error().text;
    std::set<std::string> seen;
    std::istringstream listing(drain(*spawned->stdout_pipe));
    for (std::string fd; std::getline(listing, fd);) seen.insert(fd);
    EXPECT_EQ(seen, expected);
    ASSERT_TRUE(spawned->child->wait());
    sibling->stdin_pipe.reset();
    ASSERT_TRUE(sibling->child->wait());
}

TEST_F(PosixProcess, WritingToAChildThatStoppedReadingIsAnErrorNotASignal) {
    auto spec = shell("exec 0<&-; exit 0");
    spec.stdin_spec = StreamSpec::pipe();
    auto spawned = launcher->spawn(spec);
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(spawned->child->wait());
    auto written = spawned->stdin_pipe->write_all(std::string(100'000, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "Broken pipe (os error 32)");
}

TEST_F(PosixProcess, WaitForReturnsWhenTheChildEndsNotAtTheLimit) {
    auto spawned = launcher->spawn(shell("sleep 0.2; exit 3"));
    ASSERT_TRUE(spawned);
    auto running = spawned->child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    auto still = spawned->child->wait_for(50ms);
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->has_value());
    auto started = std::chrono::steady_clock::now();
    auto ended = spawned->child->wait_for(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, std::optional<int>(3));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST_F(PosixProcess, ASignalledChildNeverCountsAsSuccess) {
    auto spawned = launcher->spawn(shell("kill -TERM $$"));
    ASSERT_TRUE(spawned);
    auto code = spawned->child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 128 + SIGTERM);
}

TEST_F(PosixProcess, DetachedChildrenRunWithInheritedStreamsAndAreReaped) {
    auto marker = temp.path() / "marker";
    auto spec = shell("echo $PPID > '" + marker.string() + "'");
    ASSERT_TRUE(launcher->spawn_detached(spec));
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(marker));
    // Soon this process has no child at all, not even a zombie. WNOWAIT only looks, so
    // the reaper is not robbed of its work.
    int result = 0;
    for (int i = 0; i < 500; ++i) {
        siginfo_t info{};
        result = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
        if (result != 0) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(PosixProcess, KnowsItsOwnExecutableAndEnvironment) {
    auto executable = launcher->current_executable();
    ASSERT_TRUE(executable);
    EXPECT_EQ(executable->filename(), "kestrelon_unit_tests");
    ::setenv("KESTRELON_TEST_VARIABLE", "x=y", 1);
    auto environment = launcher->current_environment();
    ::unsetenv("KESTRELON_TEST_VARIABLE");
    EXPECT_NE(std::find(environment.begin(), environment.end(), std::pair<std::string, std::string>{"KESTRELON_TEST_VARIABLE", "x=y"}),
              environment.end());
}

}  // namespace
}  // namespace kestrelon::platform
