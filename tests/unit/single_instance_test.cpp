#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/handover_client.h"
#include "platform/posix/single_instance.h"

namespace kestrelon::platform {
namespace {

namespace fs = std::filesystem;
using Role = SingleInstance::Role;

struct Received {
    std::vector<std::string> arguments;
    fs::path directory;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrelon-si-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::unique_ptr<SingleInstance> make() { return make_unix_socket_single_instance("com.kestrelon.test", folder); }

    SecondLaunchHandler recorder() {
        return [this](std::vector<std::string> arguments, fs::path directory) {
            received.push_back({std::move(arguments), std::move(directory)});
        };
    }

    // Hand-overs are delivered from the default main context, which the test iterates
    // the way the UI thread's loop would.
    void iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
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
            shutdown(fd, SHUT_WR);
            got = recv(fd, &answer, 1, 0);
            finished = true;
        });
        iterate_until([&] { return finished.load(); });
        peer.join();
        close(fd);
        return got == 1;
    }

    QuickHandover quick(const std::vector<std::string>& arguments, const char* directory = "/work") {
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

    static std::string framed(const std::string& payload) {
        auto size = static_cast<std::uint32_t>(payload.size());
        return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + payload;
    }

    fs::path folder;
    std::vector<Received> received;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsArgumentsToTheFirst) {
    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);

    std::vector<std::string> arguments = {"/opt/kestrelon/kestrelon", "kestrelon://install/demo-1.0",
                                          "控制台 «ünïcode» ✓", ""};
    EXPECT_EQ(second_launch(arguments), Role::handed_over);
    iterate_until([&] { return !received.empty(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, arguments);
    EXPECT_EQ(received[0].directory, fs::current_path());

    // The socket and the lock are private to the user.
    struct stat info {};
    ASSERT_EQ(lstat((folder / "com.kestrelon.test.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SocketLeftByAKilledInstanceIsTakenOver) {
    // A socket file nobody listens on, and a lock nobody holds: what a crash leaves.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / "com.kestrelon.test.sock").c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    ASSERT_TRUE(fs::exists(folder / "com.kestrelon.test.sock"));

    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);
    EXPECT_EQ(second_launch({"kestrelon", "--check-update"}), Role::handed_over);
    iterate_until([&] { return !received.empty(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"kestrelon", "--check-update"}));
}

TEST_F(SingleInstanceTest, MalformedHandoversAreRefusedAndTheInstanceGoesOn) {
    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);

    const std::string cases[] = {
        std::string("\x7f\xff\xff\xff", 4) + "x",                      // length far over the limit
        framed(std::string(max_handover_bytes + 1, 'a')),              // just over the limit
        framed("{\"args\":[\"\xff\xfe\"],\"cwd\":\"/\"}"),             // not UTF-8
        framed("{\"args\":\"kestrelon\",\"cwd\":\"/\"}"),              // args not a list
        framed("{\"args\":[1],\"cwd\":\"/\"}"),                        // an argument not a text
        framed("[\"kestrelon\"]"),                                     // not an object
        std::string("\0\0\0\x20", 4) + "{\"args\":[]",                 // cut short
        std::string("\0\0\0\0", 4),                                    // empty
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(send_raw(bytes)) << testing::PrintToString(bytes);
    EXPECT_TRUE(received.empty());

    EXPECT_TRUE(send_raw(framed(R"({"args":["kestrelon","--quit"],"cwd":"/"})")));
    iterate_until([&] { return !received.empty(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"kestrelon", "--quit"}));
}

// The launcher's own encoder must say exactly what the running instance's decoder reads.
TEST_F(SingleInstanceTest, QuickHandoverIsReadByTheRunningInstanceUnchanged) {
    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);

    const std::vector<std::vector<std::string>> cases = {
        {"/opt/kestrelon/kestrelon", "kestrelon://install/demo-1.0"},
        {"kestrelon", "--quit"},
        {"k", "", "\"quoted\" and \\back\\slashed", "tab\tnew\nline\r\x01\x1f\x7f"},
        {"k", "控制台 «ünïcode» ✓ 😀", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xee\x80\x80"},  // edges of the ranges
        {"k", std::string(60000, 'a')},
    };
    for (const auto& arguments : cases) {
        received.clear();
        EXPECT_EQ(quick(arguments), QuickHandover::handed_over) << testing::PrintToString(arguments);
        iterate_until([&] { return !received.empty(); });
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].arguments, arguments);
        EXPECT_EQ(received[0].directory, "/work");
    }
}

// Whatever the quick way cannot carry exactly is left, unsent, to the full facility.
TEST_F(SingleInstanceTest, QuickHandoverLeavesTheUnusualToTheFullFacility) {
    EXPECT_EQ(quick({"kestrelon", "--check-update"}), QuickHandover::not_taken) << "nobody listening";

    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);
    const std::string not_utf8[] = {
        "\xff", "\xc0\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "a\x80", "\xe2\x28\xa1",
    };
    for (const std::string& argument : not_utf8) {
        EXPECT_EQ(quick({"kestrelon", argument}), QuickHandover::not_taken) << testing::PrintToString(argument);
    }
    EXPECT_EQ(quick({"kestrelon"}, "\xff"), QuickHandover::not_taken) << "working folder not UTF-8";
    EXPECT_EQ(quick({"kestrelon", std::string(max_handover_bytes, 'a')}), QuickHandover::not_taken) << "too long";
    // Time for a wrongly sent message to arrive.
    iterate_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, QuickHandoverWithoutAnAcknowledgementIsARefusal) {
    // A listener that takes the message and closes without answering.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / "com.kestrelon.test.sock").c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread silent([&] {
        int peer = accept(listener, nullptr, nullptr);
        char buffer[256];
        (void)recv(peer, buffer, sizeof buffer, 0);
        close(peer);
    });
    EXPECT_EQ(quick({"kestrelon", "--quit"}), QuickHandover::refused);
    silent.join();
    close(listener);
}

TEST_F(SingleInstanceTest, RuntimeFolderMustBePrivateAndReal) {
    EXPECT_TRUE(private_folder(folder / "fresh"));
    EXPECT_EQ(fs::status(folder / "fresh").permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_directory(folder / "open");
    fs::permissions(folder / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(private_folder(folder / "open"));

    fs::create_directory_symlink(folder / "fresh", folder / "link");
    EXPECT_FALSE(private_folder(folder / "link"));
}

}  // namespace
}  // namespace kestrelon::platform
