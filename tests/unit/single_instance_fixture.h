/*
 * Plays both ends of a hand-over in one process. The launching side blocks until it is answered,
 * so second_launch, quick and send_raw run it on a thread of its own while the test's thread
 * iterates the main context that delivers the hand-over; on a single thread it would wait for
 * itself. An atomic flag ends the iteration, and the join that follows makes the thread's results
 * ready to read. Handlers from recorder collect the deliveries in received.
 */
#pragma once
// A private folder with the real Unix-socket facility in it, and the pieces of a later
// launch or a misbehaving peer, for the single-instance tests.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/hand_over_client.h"
#include "platform/posix/single_instance.h"

namespace kestrelon::platform::testing {

namespace fs = std::filesystem;
using Role = SingleInstance::Role;

struct Received {
    std::vector<std::string> arguments;
    fs::path directory;
};

inline sockaddr_un address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    return address;
}

// bind creates the socket file, so nothing may exist at path yet. A small backlog lets a test fill
// the queue of waiting connections. The caller closes the descriptor.
inline int listen_at(const fs::path& path, int backlog) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = address_of(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
        ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// A connection that sends nothing, as a stuck later launch would; -1 when none was made.
inline int silent_peer(const fs::path& path) {
    // Non-blocking, so that connecting to a listener with a full queue fails at once instead of
    // waiting.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address = address_of(path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes into this array. The socket path below the folder comes to 48 characters
        // and has to fit into sun_path, 108 bytes on Linux.
        char pattern[] = "/tmp/kestrelon-si-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Every instance uses the same name and folder, so two of them compete for one role as two
    // processes would.
    std::unique_ptr<SingleInstance> make() { return make_unix_socket_single_instance("com.kestrelon.test", folder); }

    // The handler captures the fixture and must not be called after it is gone.
    SecondLaunchHandler recorder() {
        return [this](std::vector<std::string> arguments, fs::path directory) {
            received.push_back({std::move(arguments), std::move(directory)});
        };
    }

    // Hand-overs are delivered from the default main context, which the test iterates
    // the way the UI thread's loop would.
    void iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Reaching the limit is not reported, so a caller has to check the outcome itself. A
        // steady clock is not moved by changes of the system time.
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            // Dispatches what is ready without blocking; the short sleep after it keeps the loop
            // from spinning while other threads work.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Result<Role> second_launch(const std::vector<std::string>& arguments) {
        std::optional<Result<Role>> outcome;
        std::atomic<bool> finished{false};
        std::thread launch([&] {
            auto other = make();
            // The empty handler is enough because this side is meant to hand its arguments over,
            // not to receive any.
            outcome = other->acquire(arguments, [](std::vector<std::string>, fs::path) {});
            finished = true;
        });
        iterate_until([&] { return finished.load(); });
        launch.join();
        return *outcome;
    }

    // Sends raw bytes to the socket as a misbehaving peer would; true when it got an ack.
    bool send_raw(const std::string& bytes) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (folder / "com.kestrelon.test.sock").string();
        std::strcpy(address.sun_path, path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return false;
        }
        std::atomic<bool> finished{false};
        char answer = 0;
        ssize_t got = 0;
        std::thread peer([&] {
            (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // The receiver sees the end of the stream, so a message shorter than its announced
            // length shows as cut off, while this side can still read an answer.
            shutdown(fd, SHUT_WR);
            got = recv(fd, &answer, 1, 0);
            finished = true;
        });
        iterate_until([&] { return finished.load(); });
        peer.join();
        close(fd);
        // recv gives 1 for an answer byte, 0 when the peer closed without one and -1 on an error.
        // The byte's value is not looked at.
        return got == 1;
    }

    QuickHandover quick(const std::vector<std::string>& arguments, const char* directory = "/work") {
        // The pointers refer to the strings in arguments, which stay alive until the thread is
        // joined.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        std::atomic<bool> finished{false};
        QuickHandover outcome = QuickHandover::not_taken;
        std::thread launch([&] {
            outcome = quick_handover_to(folder.c_str(), "com.kestrelon.test", static_cast<int>(argv.size()),
                                        argv.data(), directory);
            finished = true;
        });
        iterate_until([&] { return finished.load(); });
        launch.join();
        return outcome;
    }

    // Puts the payload's length in front as four bytes, highest first. A payload of 300 bytes,
    // 0x12C, gets 0, 0, 1, 44, since each char keeps the low eight bits of its shift.
    static std::string framed(const std::string& payload) {
        auto size = static_cast<std::uint32_t>(payload.size());
        return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + payload;
    }

    fs::path folder;
    std::vector<Received> received;
};

}  // namespace kestrelon::platform::testing
