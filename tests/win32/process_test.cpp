#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "platform/threads.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

// cmd.exe is on every Windows (and Wine) system: a child that needs no build of ours.
std::filesystem::path cmd() { return std::filesystem::path(_wgetenv(L"SystemRoot")) / "system32" / "cmd.exe"; }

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
    ProcessSpec spec;
    spec.program = cmd();
    spec.arguments = {"/d", "/c", "echo %KESTRELON_PROBE%& exit /b 7"};
    spec.environment = launcher->current_environment();
    spec.environment->emplace_back("KESTRELON_PROBE", "hello");
    spec.stdin_spec = StreamSpec::pipe();
    spec.stdout_spec = StreamSpec::pipe();
    spec.stderr_spec = StreamSpec::null();
    auto spawned = launcher->spawn(spec);
    ASSERT_TRUE(spawned) << spawned.error().text;
    ASSERT_TRUE(spawned->stdin_pipe && spawned->stdout_pipe);
    EXPECT_EQ(read_all(*spawned->stdout_pipe), "hello\r\n");
    auto code = spawned->child->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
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
        ProcessSpec spec;
        spec.program = cmd();
        spec.arguments = {"/d", "/c", std::string("echo ") + word + " 1>&2"};
        spec.stdin_spec = StreamSpec::null();
        spec.stdout_spec = StreamSpec::null();
        spec.stderr_spec = StreamSpec::append_to(log);
        auto spawned = launcher->spawn(spec);
        ASSERT_TRUE(spawned) << spawned.error().text;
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
    ProcessSpec spec;
    spec.program = cmd();
    spec.arguments = {"/d", "/c", "more"};  // runs until its input closes
    spec.stdin_spec = StreamSpec::pipe();
    spec.stdout_spec = StreamSpec::pipe();
    spec.stderr_spec = StreamSpec::null();
    auto spawned = launcher->spawn(spec);
    ASSERT_TRUE(spawned) << spawned.error().text;
    auto running = spawned->child->wait_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(spawned->stdin_pipe->write_all("line\r\n"));
    spawned->stdin_pipe.reset();  // the child sees the end of its input and ends
    EXPECT_NE(read_all(*spawned->stdout_pipe).find("line"), std::string::npos);
    EXPECT_TRUE(spawned->child->wait());
}

TEST(Win32Process, AMissingProgramIsTheSystemsError) {
    ProcessSpec spec;
    spec.program = "C:\\no\\such\\node.exe";
    auto spawned = make_win32_process_launcher()->spawn(spec);
    ASSERT_FALSE(spawned);
    EXPECT_NE(spawned.error().text.find("(os error "), std::string::npos) << spawned.error().text;
}

TEST(Win32Threads, RunsOnAThreadWithTheRequestedStack) {
    bool ran = false;
    ASSERT_TRUE(run_on_thread_with_stack(8u << 20, [&] {
        // Uses more than the default 1 MiB main-thread reservation.
        volatile char big[4u << 20];
        big[0] = 1;
        big[sizeof big - 1] = 1;
        ran = big[0] == 1;
    }));
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kestrelon::platform
