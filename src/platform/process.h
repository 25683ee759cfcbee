#pragma once
// Child processes with piped standard streams. The shell never terminates a child:
// there is deliberately no kill operation here.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Where one standard stream of a child goes.
struct StreamSpec {
    enum class Kind { inherit, null, pipe, append_file };
    Kind kind = Kind::inherit;
    std::filesystem::path file;  // for append_file: created when missing, never truncated

    static StreamSpec inherit() { return {}; }
    static StreamSpec null() { return {Kind::null, {}}; }
    static StreamSpec pipe() { return {Kind::pipe, {}}; }
    static StreamSpec append_to(std::filesystem::path path) { return {Kind::append_file, std::move(path)}; }
};

struct ProcessSpec {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program itself
    std::filesystem::path working_directory;  // empty: the caller's
    std::optional<Environment> environment;   // none: the caller's own
    StreamSpec stdin_spec;
    StreamSpec stdout_spec;
    StreamSpec stderr_spec;
    bool no_window = true;  // CREATE_NO_WINDOW on Windows; nothing elsewhere
};

// The writing end of a pipe into a child's standard input.
class PipeWriter {
public:
    virtual ~PipeWriter() = default;
    // Writes `bytes` until all of them are in the pipe or `deadline` passes, and returns
    // how many went in: fewer than all only when the reader did not make room in time
    // (those bytes stay in the pipe). Fails with the system's error; a closed reader is an
    // error, never a signal that ends the shell.
    virtual Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point deadline) = 0;
};

// The reading end of a pipe from a child's standard output.
class PipeReader {
public:
    virtual ~PipeReader() = default;
    // Reads up to `buffer.size()` bytes; 0 means the stream has ended.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

// The waits may be called from several threads at once; the first to see the end keeps
// the exit code for the others.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // The exit code when the process has ended, none while it runs. Never blocks.
    virtual Result<std::optional<int>> try_wait() = 0;
    // Waits at most `limit` for the end; the exit code, or none when still running.
    virtual Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) = 0;
    // Waits without a limit.
    virtual Result<int> wait() = 0;
    virtual long pid() const = 0;
};

struct SpawnedProcess {
    std::unique_ptr<ChildProcess> child;
    std::unique_ptr<PipeWriter> stdin_pipe;   // set when stdin_spec is a pipe
    std::unique_ptr<PipeReader> stdout_pipe;  // set when stdout_spec is a pipe
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the process. No descriptor or handle of the shell leaks into it beyond the
    // three standard streams.
    virtual Result<SpawnedProcess> spawn(const ProcessSpec& description) = 0;
    // Starts the process and forgets it at once (no handle kept, never waited for).
    virtual Result<> spawn_detached(const ProcessSpec& description) = 0;
    // The running shell's own environment.
    virtual Environment current_environment() = 0;
    // The running executable's full path.
    virtual Result<std::filesystem::path> current_executable() = 0;
};

}  // namespace kestrelon::platform
