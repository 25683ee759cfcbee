/*
 * Starts the development engine as a child process and takes it through one whole session over
 * pipes. The engine first announces itself with a ready line, then gets a shutdown request,
 * answers it and exits. Messages in both directions are single lines of JSON, so the order of
 * reads and writes here follows that exchange.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/win32/windows_backend.h"
#include "support/json.h"

namespace kestrelon::platform {
namespace {

// The real node.exe beside the build's executable, running the development engine over
// its standard streams: what the shell does with its engine on Windows.
TEST(Win32EngineRuntime, TheDevelopmentEngineAnswersOverPipes) {
    std::filesystem::path engine_dir = std::filesystem::path(KESTRELON_BINARY_DIR) / "engine";
    // A build without the runtime skips the test instead of failing it.
    if (!std::filesystem::exists(engine_dir / "node.exe")) GTEST_SKIP() << "no node.exe in " << engine_dir.string();
    auto launcher = make_win32_process_launcher();
    ProcessSpec description;
    description.program = engine_dir / "node.exe";
    description.arguments = {"desktop/engine.mjs"};
    description.working_directory = engine_dir;
    description.environment = launcher->current_environment();
    description.stdin_spec = StreamSpec::pipe();
    description.stdout_spec = StreamSpec::pipe();
    // Nothing here reads the engine's error output, so it gets no pipe that could fill up.
    description.stderr_spec = StreamSpec::null();
    auto engine = launcher->spawn(description);
    ASSERT_TRUE(engine) << engine.error().text;

    std::string pending;
    // One read may bring part of a line or several, so the rest waits in pending: from "a\nbc"
    // this returns "a" and keeps "bc" for the next call.
    auto next_line = [&]() -> std::string {
        std::array<char, 4096> buffer;
        for (;;) {
            if (auto end = pending.find('\n'); end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            auto got = engine->stdout_pipe->read(buffer);
            // A failed read or the end of the output gives an empty string, which is no JSON
            // document.
            if (!got || *got == 0) return {};
            pending.append(buffer.data(), *got);
        }
    };
    auto ready = parse_json(next_line());
    ASSERT_TRUE(ready);
    EXPECT_EQ(*json_string_member(*ready, "kind"), "ready");
    // Only the prefix is compared, leaving the port open.
    EXPECT_TRUE(json_string_member(*ready, "origin")->starts_with("http://127.0.0.1:"));

    std::string request = "{\"id\":1,\"link\":null,\"op\":\"shutdown\"}\n";
    auto written = engine->stdin_pipe->write_until(request, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, request.size());
    auto reply = parse_json(next_line());
    ASSERT_TRUE(reply);
    EXPECT_EQ(*json_string_member(*reply, "kind"), "reply");
    EXPECT_EQ((*reply)["id"], 1);
    EXPECT_EQ((*reply)["ok"], true);
    auto code = engine->child->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(code);
    // A wait that brings no exit code counts as -1 and so cannot pass for a clean exit.
    EXPECT_EQ(code->value_or(-1), 0) << "the engine ends by itself after its reply";
}

}  // namespace
}  // namespace kestrelon::platform
