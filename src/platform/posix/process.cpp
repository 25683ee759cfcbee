// Child processes on POSIX: posix_spawn with explicit file actions, so nothing but the
// three standard streams reaches a child, and no kill operation at all.
//
// Every descriptor the launcher opens is close-on-exec from birth (pipe2, O_CLOEXEC), so a
// child spawned concurrently from another thread never inherits a pipe end or the lock.
// SIGPIPE is ignored process-wide once, when the first launcher is made: a write to an
// engine that stopped reading must be an EPIPE error, not the end of the shell. The
// shell's end of a child's standard input is non-blocking, so a write waits for room only
// until its deadline.
// Detached children are reaped by a detached thread each, so they never linger as zombies.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix/child_state.h"
#include "platform/posix/linux_backend.h"
#include "platform/process.h"
#include "support/os_error.h"

extern char** environ;

namespace kestrelon::platform {
namespace {

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

Result<Fd> open_cloexec(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(last_os_error());
    return Fd(fd);
}

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The descriptor is non-blocking, so a reader that stops reading can hold a write up only
// until its deadline, never for good.
class PosixPipeWriter final : public PipeWriter {
public:
    explicit PosixPipeWriter(Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t written = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
            if (written >= 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(last_os_error());
            // The pipe is full: wait for room until the deadline. POLLERR (the reader is
            // gone) also ends the wait, and the next write reports it as EPIPE.
            for (;;) {
                auto now = std::chrono::steady_clock::now();
                if (now >= deadline) return done;
                auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
                pollfd entry{fd_.get(), POLLOUT, 0};
                int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(remaining.count(), INT_MAX)));
                if (ready > 0) break;
                if (ready < 0 && errno != EINTR) return fail(last_os_error());
            }
        }
        return done;
    }

private:
    Fd fd_;
};

class PosixPipeReader final : public PipeReader {
public:
    explicit PosixPipeReader(Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return fail(last_os_error());
        }
    }

private:
    Fd fd_;
};

// Blocks in waitpid on a thread of its own, so a child nobody waits for is still reaped.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until the shell ends, which is harmless.
    }
}

// Safe to wait on from several threads at once (the engine's watcher and its shutdown):
// the reaping waitpid runs under a mutex and its result is kept, while the long waits
// sleep on the pidfd, which only tells that the child has ended and reaps nothing.
class PosixChildProcess final : public ChildProcess {
public:
    explicit PosixChildProcess(pid_t pid) : pid_(pid) {
        // A pidfd lets wait_for sleep in poll until the very moment the child ends.
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) pidfd_ = Fd(pidfd);
    }
    ~PosixChildProcess() override {
        if (!exit_code_) reap_in_background(pid_);
    }

    Result<std::optional<int>> try_wait() override {
        std::lock_guard lock(mutex_);
        if (exit_code_) return exit_code_;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return fail(last_os_error());
        if (got == 0) return std::optional<int>{};
        exit_code_ = exit_code_of(status);
        return exit_code_;
    }

    Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) override {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto ended = try_wait();
            if (!ended || *ended) return ended;
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return std::optional<int>{};
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (pidfd_.valid()) {
                pollfd entry{pidfd_.get(), POLLIN, 0};
                int wait_ms = static_cast<int>(std::min<long long>(remaining.count(), INT_MAX));
                if (::poll(&entry, 1, wait_ms) < 0 && errno != EINTR) return fail(last_os_error());
            } else {
                std::this_thread::sleep_for(std::min(remaining, std::chrono::milliseconds(5)));
            }
        }
    }

    Result<int> wait() override {
        if (pidfd_.valid()) {
            // Without holding the mutex, so that others can still look meanwhile.
            for (;;) {
                auto ended = wait_for(std::chrono::hours(24));
                if (!ended) return fail(ended.error());
                if (*ended) return **ended;
            }
        }
        std::lock_guard lock(mutex_);
        if (exit_code_) return *exit_code_;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return fail(last_os_error());
        exit_code_ = exit_code_of(status);
        return *exit_code_;
    }

    long pid() const override { return pid_; }

private:
    pid_t pid_;
    Fd pidfd_;
    std::mutex mutex_;
    std::optional<int> exit_code_;  // under mutex_
};

// posix_spawn's C structures, released on every path.
class SpawnPlan {
public:
    SpawnPlan() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

struct ChildStreams {
    Fd child_side[3];  // what the child's fd 0, 1, 2 become; invalid: inherited
    Fd stdin_writer;
    Fd stdout_reader;
};

Result<> prepare_stream(const StreamSpec& description, int target, ChildStreams& streams) {
    switch (description.kind) {
        case StreamSpec::Kind::inherit:
            return {};
        case StreamSpec::Kind::null: {
            auto fd = open_cloexec("/dev/null", O_RDWR);
            if (!fd) return fail(fd.error());
            streams.child_side[target] = std::move(*fd);
            return {};
        }
        case StreamSpec::Kind::append_file: {
            auto fd = open_cloexec(description.file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (!fd) return fail(fd.error());
            streams.child_side[target] = std::move(*fd);
            return {};
        }
        case StreamSpec::Kind::pipe: {
            // The interface hands back no reader for standard error: a pipe nobody drains
            // would block the child once it fills.
            if (target == STDERR_FILENO) return fail("standard error cannot be piped");
            auto pipe = make_pipe();
            if (!pipe) return fail(pipe.error());
            if (target == STDIN_FILENO) {
                // Only the shell's end is non-blocking; the child's end is a separate open
                // file with flags of its own.
                int flags = ::fcntl(pipe->write_end.get(), F_GETFL);
                if (flags < 0 || ::fcntl(pipe->write_end.get(), F_SETFL, flags | O_NONBLOCK) != 0)
                    return fail(last_os_error());
                streams.child_side[target] = std::move(pipe->read_end);
                streams.stdin_writer = std::move(pipe->write_end);
            } else {
                streams.child_side[target] = std::move(pipe->write_end);
                streams.stdout_reader = std::move(pipe->read_end);
            }
            return {};
        }
    }
    return {};
}

std::string environment_entry(const std::pair<std::string, std::string>& variable) {
    return variable.first + "=" + variable.second;
}

class PosixProcessLauncher final : public ProcessLauncher {
public:
    PosixProcessLauncher() {
        static std::once_flag ignore_sigpipe;
        std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    }

    Result<SpawnedProcess> spawn(const ProcessSpec& description) override {
        auto started = start(description);
        if (!started) return fail(started.error());
        SpawnedProcess spawned;
        spawned.child = std::make_unique<PosixChildProcess>(started->pid);
        if (started->streams.stdin_writer.valid())
            spawned.stdin_pipe = std::make_unique<PosixPipeWriter>(std::move(started->streams.stdin_writer));
        if (started->streams.stdout_reader.valid())
            spawned.stdout_pipe = std::make_unique<PosixPipeReader>(std::move(started->streams.stdout_reader));
        return spawned;
    }

    Result<> spawn_detached(const ProcessSpec& description) override {
        auto started = start(description);
        if (!started) return fail(started.error());
        reap_in_background(started->pid);
        return {};
    }

    Environment current_environment() override {
        Environment variables;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            std::string_view text(*entry);
            auto equals = text.find('=');
            if (equals == std::string_view::npos) continue;
            variables.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
        return variables;
    }

    Result<std::filesystem::path> current_executable() override {
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (length < 0) return fail(last_os_error());
            if (static_cast<std::size_t>(length) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(length));
                return std::filesystem::path(buffer);
            }
            buffer.resize(buffer.size() * 2);
        }
    }

private:
    struct Started {
        pid_t pid;
        ChildStreams streams;
    };

    Result<Started> start(const ProcessSpec& description) {
        ChildStreams streams;
        const StreamSpec* descriptions[3] = {&description.stdin_spec, &description.stdout_spec, &description.stderr_spec};
        for (int target = 0; target < 3; ++target) {
            if (auto prepared = prepare_stream(*descriptions[target], target, streams); !prepared) return fail(prepared.error());
        }

        SpawnPlan plan;
        for (int target = 0; target < 3; ++target) {
            if (!streams.child_side[target].valid()) continue;
            // dup2 clears close-on-exec on the copy only; the original still closes at exec.
            if (int rc = posix_spawn_file_actions_adddup2(&plan.actions, streams.child_side[target].get(), target); rc != 0)
                return fail(os_error(rc));
        }
        if (!description.working_directory.empty()) {
            if (int rc = posix_spawn_file_actions_addchdir_np(&plan.actions, description.working_directory.c_str()); rc != 0)
                return fail(os_error(rc));
        }

        give_child_default_signals(plan.attributes);

        // A relative program would otherwise be looked up from the child's new working directory.
        std::error_code absolute_error;
        std::filesystem::path program = std::filesystem::absolute(description.program, absolute_error);
        if (absolute_error) return fail(os_error(absolute_error.value()));
        std::string program_text = program.string();

        std::vector<std::string> argument_texts;
        argument_texts.reserve(description.arguments.size() + 1);
        argument_texts.push_back(program_text);
        for (const auto& argument : description.arguments) argument_texts.push_back(argument);
        std::vector<char*> argv;
        for (auto& text : argument_texts) argv.push_back(text.data());
        argv.push_back(nullptr);

        std::vector<std::string> environment_texts;
        std::vector<char*> envp;
        char** envp_data = environ;
        if (description.environment) {
            for (const auto& variable : *description.environment) environment_texts.push_back(environment_entry(variable));
            for (auto& text : environment_texts) envp.push_back(text.data());
            envp.push_back(nullptr);
            envp_data = envp.data();
        }

        pid_t pid = 0;
        // glibc reports a failed exec (missing program, missing working directory) as the
        // return value, so the caller sees the system's own message for it.
        int rc = ::posix_spawn(&pid, program_text.c_str(), &plan.actions, &plan.attributes, argv.data(), envp_data);
        if (rc != 0) return fail(os_error(rc));
        for (auto& fd : streams.child_side) fd.reset();
        return Started{pid, std::move(streams)};
    }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_posix_process_launcher() { return std::make_unique<PosixProcessLauncher>(); }

}  // namespace kestrelon::platform
