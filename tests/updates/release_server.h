/*
 * Spawns node as a child process, reads the port from the first line it prints into a pipe, and
 * builds URLs from it. The constructor blocks until that line or end of file arrives, so a started
 * server can be addressed once it returns. A failed start raises no error and leaves the port at
 * 0.
 */
#pragma once
// Starts release_server.mjs on a loopback port for one test and stops it afterwards.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

extern char** environ;

namespace kestrelon::testing {

class ReleaseServer {
public:
    // `host` is a loopback address (127.0.0.2 makes a second host beside 127.0.0.1).
    explicit ReleaseServer(const std::string& root = {}, std::string host = "127.0.0.1") : host_(std::move(host)) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = KESTRELON_SOURCE_DIR "/tests/updates/release_server.mjs";
        std::string node = "node", root_copy = root, any_port = "0";
        char* argv[] = {node.data(), script.data(), root_copy.data(), any_port.data(), host_.data(), nullptr};
        if (posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end before reading, or fgets would never see end of
        // file when the child exits without printing.
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        char line[64] = {};
        if (pid_ != 0 && stream && fgets(line, sizeof line, stream)) port = std::atoi(line + 10);
        if (stream) fclose(stream);
        else close(out[0]);
    }
    ~ReleaseServer() {
        // Passing 0 to kill would signal the whole process group, including the test itself.
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::string url(const std::string& path) const { return "http://" + host_ + ":" + std::to_string(port) + path; }

    int port = 0;

private:
    std::string host_;
    pid_t pid_ = 0;
};

}  // namespace kestrelon::testing
