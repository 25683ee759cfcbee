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

#include "engine/engine_channel.h"
#include "platform/posix/linux_backend.h"
#include "unit/temp_folder.h"

namespace kestrelon::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec shell(std::string script) {
    ProcessSpec description;
    description.program = "/bin/sh";
    description.arguments = {"-c", std::move(script)};
    return description;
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
    auto description = shell("read line; echo \"got $line\"; exit 7");
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    auto spawned = launcher->spawn(description);
    ASSERT_TRUE(spawned) << spawned.error().text;
    ASSERT_TRUE(spawned->stdin_pipe && spawned->stdout_pipe);
    auto written = spawned->stdin_pipe->write_until("hello\n", std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, 6u);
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
    auto description = shell("pwd; env | LC_ALL=C sort");
    description.environment = Environment{{"ONLY_THIS", "a=b c"}, {"PATH", "/usr/bin:/bin"}};
    description.working_directory = temp.path();
    description.stdout_spec = StreamSpec::pipe();
    auto spawned = launcher->spawn(description);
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
        auto description = shell(std::string("echo ") + word + " >&2");
        description.stderr_spec = StreamSpec::append_to(log);
        auto spawned = launcher->spawn(description);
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
    auto description = shell("ls /proc/$$/fd; :");
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    description.stderr_spec = StreamSpec::append_to(temp.path() / "err.log");
    auto lock = make_posix_lock_files()->open_exclusive(temp.path() / "lock");
    ASSERT_TRUE(lock);
    // Another child's pipes, alive at the same time, must not reach this one either.
    auto other = shell("cat");
    other.stdin_spec = StreamSpec::pipe();
    other.stdout_spec = StreamSpec::pipe();
    auto sibling = launcher->spawn(other);
    ASSERT_TRUE(sibling);
    auto expected = inherited_descriptors();
    auto spawned = launcher->spawn(description);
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
    auto description = shell("exec 0<&-; exit 0");
    description.stdin_spec = StreamSpec::pipe();
    auto spawned = launcher->spawn(description);
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(spawned->child->wait());
    auto written = spawned->stdin_pipe->write_until(std::string(100'000, 'x'), std::chrono::steady_clock::now() + 10s);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "Broken pipe (os error 32)");
}

// A child that reads nothing until the test creates `go` in its folder (or 30 s pass),
// then copies its input to its output.
class LateReader {
public:
    LateReader(ProcessLauncher& launcher, const std::filesystem::path& folder) : go_(folder / "go") {
        auto description = shell("i=0; while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done; exec cat");
        description.working_directory = folder;
        description.stdin_spec = StreamSpec::pipe();
        description.stdout_spec = StreamSpec::pipe();
        auto started = launcher.spawn(description);
        if (started) spawned = std::move(*started);
    }
    // Everything the child read, once the writer is closed.
    std::string release() {
        spawned.stdin_pipe.reset();
        std::ofstream{go_};
        std::string all = drain(*spawned.stdout_pipe);
        EXPECT_TRUE(spawned.child->wait());
        return all;
    }
    ~LateReader() {
        if (spawned.child) std::ofstream{go_};  // a failed test must not leave the child waiting
    }
    SpawnedProcess spawned;

private:
    std::filesystem::path go_;
};

TEST_F(PosixProcess, AWriteTheReaderDoesNotTakeEndsAtItsDeadlineAndSaysHowFarItGot) {
    LateReader child(*launcher, temp.path());
    ASSERT_TRUE(child.spawned.stdin_pipe);
    std::string bytes(1 << 20, ' ');  // far more than a pipe holds
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    auto deadline = std::chrono::steady_clock::now() + 300ms;
    auto written = child.spawned.stdin_pipe->write_until(bytes, deadline);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_GT(*written, 0u);
    EXPECT_LT(*written, bytes.size());
    // The pipe is still full: a write whose deadline has passed gives up at once.
    auto more = child.spawned.stdin_pipe->write_until("more", std::chrono::steady_clock::now() - 1s);
    ASSERT_TRUE(more) << more.error().text;
    EXPECT_EQ(*more, 0u);
    // Exactly the bytes it counted reached the child, in order.
    EXPECT_TRUE(child.release() == bytes.substr(0, *written));
}

TEST_F(PosixProcess, AnEngineThatStopsReadingFailsItsRequestsInsteadOfHangingThem) {
    LateReader child(*launcher, temp.path());
    ASSERT_TRUE(child.spawned.stdin_pipe);
    auto [sender, receiver] = make_message_queue();  // no reply ever comes, the output stays open
    EngineChannel channel{nullptr, std::move(receiver), std::move(child.spawned.stdin_pipe), 0};
    // The line alone is more than the pipe holds, so the write blocks with part of it in.
    std::string link = "kestrelon://install/" + std::string(1 << 20, 'a');

    auto started = std::chrono::steady_clock::now();
    auto first = engine_request(channel, "deep-link", link, 1s);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "timed out waiting on channel");
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 5s);

    started = std::chrono::steady_clock::now();
    auto quit = engine_request(channel, "shutdown", std::nullopt, 30s);
    ASSERT_FALSE(quit);
    EXPECT_EQ(quit.error().text, "timed out waiting on channel");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "it must not wait behind the torn line";

    // The child got part of the first line and nothing after it.
    child.spawned.stdin_pipe = std::move(channel.stdin_pipe);
    std::string seen = child.release();
    std::string line = R"({"id":1,"link":")" + link + R"(","op":"deep-link"})" "\n";
    EXPECT_FALSE(seen.empty());
    EXPECT_LT(seen.size(), line.size());
    EXPECT_TRUE(line.starts_with(seen)) << seen.substr(0, 80);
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
    auto description = shell("echo $PPID > '" + marker.string() + "'");
    ASSERT_TRUE(launcher->spawn_detached(description));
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
