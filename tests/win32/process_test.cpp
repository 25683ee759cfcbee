/*
 * Runs real child processes through the Win32 launcher and checks their pipes, environment, log
 * output, exit codes and the access rights on the input pipe; the last test runs work on a thread
 * with a chosen stack size. A test fills a ProcessSpec, spawns it, then works the returned child
 * and pipe ends. Order matters: a child that reads its input to the end finishes only after
 * stdin_pipe is closed, and piped output is drained before wait(), so a child blocked on a full
 * pipe cannot hang the test.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "platform/threads.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

// cmd.exe is on every Windows (and Wine) system: a child that needs no build of ours.
std::filesystem::path cmd() { return std::filesystem::path(_wgetenv(L"SystemRoot")) / "system32" / "cmd.exe"; }

// A failed read and a zero-byte read both count as the end, so a read error shows up as missing
// text in the caller's comparison. It blocks for as long as the child keeps its end open without
// writing.
std::string read_all(PipeReader& reader) {
    std::string text;
    std::array<char, 4096> buffer;
    for (;;) {
        auto got = reader.read(buffer);
        if (!got || *got == 0) return text;
        text.append(buffer.data(), *got);
    }
}

TEST(Win32Process, PipesEnvironmentAndExitCode) {
    auto launcher = make_win32_process_launcher();
    ProcessSpec description;
    description.program = cmd();
    // The & follows the variable directly because echo would print a space placed before it, and
    // the expected output is exactly "hello\r\n". /d skips AutoRun commands, which could add
    // output of their own.
    description.arguments = {"/d", "/c", "echo %KESTRELON_PROBE%& exit /b 7"};
    // Starts from this process's variables, so the child gets the probe on top of them and not
    // alone.
    description.environment = launcher->current_environment();
    description.environment->emplace_back("KESTRELON_PROBE", "hello");
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    description.stderr_spec = StreamSpec::null();
    auto spawned = launcher->spawn(description);
    ASSERT_TRUE(spawned) << spawned.error().text;
    ASSERT_TRUE(spawned->stdin_pipe && spawned->stdout_pipe);
    EXPECT_EQ(read_all(*spawned->stdout_pipe), "hello\r\n");
    auto code = spawned->child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    // The exit code must remain available after wait() has returned it; value_or(-1) makes "still
    // running" fail the comparison with 7.
    auto again = spawned->child->try_wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value_or(-1), 7);
}

TEST(Win32Process, StderrAppendsToTheLogAcrossStarts) {
    auto folder = std::filesystem::temp_directory_path() / "kestrelon-log-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto log = folder / "engine.log";
    auto launcher = make_win32_process_launcher();
    for (const char* word : {"first", "second"}) {
        ProcessSpec description;
        description.program = cmd();
        description.arguments = {"/d", "/c", std::string("echo ") + word + " 1>&2"};
        description.stdin_spec = StreamSpec::null();
        description.stdout_spec = StreamSpec::null();
        description.stderr_spec = StreamSpec::append_to(log);
        auto spawned = launcher->spawn(description);
        ASSERT_TRUE(spawned) << spawned.error().text;
        // Waiting here ends the first child before the second starts, which is what fixes the
        // order of the two words in the log.
        ASSERT_TRUE(spawned->child->wait());
    }
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
    EXPECT_LT(text.find("first"), text.find("second"));
}

TEST(Win32Process, WaitForGivesNoneWhileRunningAndReadersSeeTheEnd) {
    auto launcher = make_win32_process_launcher();
    ProcessSpec description;
    description.program = cmd();
    description.arguments = {"/d", "/c", "more"};  // runs until its input closes
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    description.stderr_spec = StreamSpec::null();
    auto spawned = launcher->spawn(description);
    ASSERT_TRUE(spawned) << spawned.error().text;
    auto running = spawned->child->wait_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(running);
    // Two layers: the outer result says the wait itself worked, the empty inner value says the
    // child is still running.
    EXPECT_FALSE(running->has_value());
    auto written = spawned->stdin_pipe->write_until("line\r\n", std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, 6u);
    spawned->stdin_pipe.reset();  // the child sees the end of its input and ends
    EXPECT_NE(read_all(*spawned->stdout_pipe).find("line"), std::string::npos);
    EXPECT_TRUE(spawned->child->wait());
}

TEST(Win32Process, AWriteTheReaderDoesNotTakeEndsAtItsDeadlineAndSaysHowFarItGot) {
    auto folder = std::filesystem::temp_directory_path() / "kestrelon-late-reader-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto go = folder / "go";
    ProcessSpec description;
    description.program = std::filesystem::path(KESTRELON_BINARY_DIR) / "tests" / "late_reader.exe";
    description.arguments = {go.string()};
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    description.stderr_spec = StreamSpec::null();
    auto spawned = make_win32_process_launcher()->spawn(description);
    ASSERT_TRUE(spawned) << spawned.error().text;
    // Declared after spawned, so it is destroyed first: the file exists before the child and its
    // pipes are torn down.
    struct Release {  // a failed test must not leave the child waiting
        std::filesystem::path go;
        ~Release() { std::ofstream{go}; }
    } release{go};

    // Fill the pipe, then one write far larger than it holds; the pipe must keep exactly
    // what the writes counted, in order, and a cancelled write nothing it did not report.
    std::string accepted;
    auto write = [&](std::size_t size, std::chrono::milliseconds limit) {
        std::string bytes(size, ' ');
        // The byte at overall offset n is 'a' + n % 26, carried on across writes, so lost or
        // reordered bytes break the alphabet. After 4096 accepted bytes the next write starts at
        // 4096 % 26 = 14, the letter 'o'.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (accepted.size() + i) % 26);
        auto deadline = std::chrono::steady_clock::now() + limit;
        auto written = spawned->stdin_pipe->write_until(bytes, deadline);
        EXPECT_TRUE(written) << written.error().text;
        std::size_t taken = written ? *written : 0;
        // A short count is allowed only once the deadline has passed; giving up earlier is a
        // failure.
        if (taken < size) {
            EXPECT_GE(std::chrono::steady_clock::now(), deadline);
        }
        accepted += bytes.substr(0, taken);
        return taken;
    };
    // Counts full writes only. The first short one ends the loop, and its bytes still go into
    // accepted. The cap of 1000 stops the loop at about 4 MB if the pipe never fills.
    int fills = 0;
    while (fills < 1000 && write(4096, std::chrono::milliseconds(100)) == 4096) ++fills;
    EXPECT_LT(fills, 1000) << "the pipe never filled";
    std::size_t big = write(1 << 20, std::chrono::milliseconds(300));
    EXPECT_LT(big, std::size_t{1} << 20);
    std::cout << "# the pipe took " << fills << " writes of 4096 bytes, then " << big << " of 1 MiB\n";

    // The file lets the child start reading, and closing the input then ends its copy loop. Bytes
    // already in the pipe must survive the close, as they are part of the comparison below.
    std::ofstream{go};
    spawned->stdin_pipe.reset();
    std::string seen = read_all(*spawned->stdout_pipe);
    EXPECT_EQ(seen.size(), accepted.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long strings.
    EXPECT_TRUE(seen == accepted);
    auto code = spawned->child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST(Win32Process, AMissingProgramIsTheSystemsError) {
    ProcessSpec description;
    description.program = "C:\\no\\such\\node.exe";
    auto spawned = make_win32_process_launcher()->spawn(description);
    ASSERT_FALSE(spawned);
    EXPECT_NE(spawned.error().text.find("(os error "), std::string::npos) << spawned.error().text;
}

// This process's user as a string SID, "S-1-5-21-…".
std::string own_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // Called without a buffer only to learn the size; the second call fills the buffer. The SID it
    // yields points into that buffer, which must therefore outlive the conversion to text. Any
    // failure leaves the returned string empty, which the caller asserts against.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    std::string sid;
    LPSTR text = nullptr;
    if (size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

TEST(Win32Process, OnlyTheShellsUserMayOpenTheChildsInputPipe) {
    // The child reads back the DACL of the pipe it was given as standard input.
    ProcessSpec description;
    description.program = std::filesystem::path(KESTRELON_BINARY_DIR) / "tests" / "stdin_dacl.exe";
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    description.stderr_spec = StreamSpec::null();
    auto spawned = make_win32_process_launcher()->spawn(description);
    ASSERT_TRUE(spawned) << spawned.error().text;
    std::string dacl = read_all(*spawned->stdout_pipe);
    // A failed wait turns into -1 and so fails here too.
    EXPECT_EQ(spawned->child->wait().value_or(-1), 0) << dacl;
    std::string sid = own_sid();
    ASSERT_FALSE(sid.empty());
    while (!dacl.empty() && (dacl.back() == '\n' || dacl.back() == '\r')) dacl.pop_back();
    std::cout << "# the input pipe's DACL: " << dacl << "\n";
    // Protected (nothing inherited), one entry, and it allows this user everything: as
    // given, or mapped to the pipe's own rights.
    EXPECT_TRUE(dacl == "D:P(A;;GA;;;" + sid + ")" || dacl == "D:P(A;;FA;;;" + sid + ")") << dacl;
}

TEST(Win32Threads, RunsOnAThreadWithTheRequestedStack) {
    bool ran = false;
    ASSERT_TRUE(run_on_thread_with_stack(8u << 20, [&] {
        // Uses more than the default 1 MiB main-thread reservation.
        volatile char big[4u << 20];
        // Touching both ends spans the whole 4 MiB, and volatile keeps the writes from being
        // dropped. On too small a stack this would crash the process, not merely fail an
        // expectation.
        big[0] = 1;
        big[sizeof big - 1] = 1;
        ran = big[0] == 1;
    }));
    // Reading ran without a lock relies on the call returning only after the thread's work is
    // done.
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kestrelon::platform
