#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>

#include "single_instance_fixture.h"

namespace kestrelon::platform {
namespace {

using testing::SingleInstanceTest;
using testing::address_of;
using testing::listen_at;
namespace fs = std::filesystem;
using Role = SingleInstance::Role;

// Restores an environment variable when the test ends.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedEnvironment() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    void set(const std::string& value) { setenv(name_, value.c_str(), 1); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

constexpr uid_t stranger_uid = 65534;  // nobody

// A listener of another user in `folder` (only root can make one): reports through a
// pipe how many bytes the one peer it accepts sends before hanging up.
struct ForeignListener {
    pid_t pid = -1;
    int report = -1;

    ForeignListener(const fs::path& folder, const std::string& name) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            if (setgid(stranger_uid) != 0 || setuid(stranger_uid) != 0) _exit(2);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = address_of(folder / (name + ".sock"));
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) _exit(3);
            if (write(ready[1], "r", 1) != 1) _exit(4);
            pollfd waiting{fd, POLLIN, 0};
            long received = -1;
            if (poll(&waiting, 1, 10000) == 1) {
                int peer = accept(fd, nullptr, nullptr);
                received = 0;
                char buffer[4096];
                pollfd reading{peer, POLLIN, 0};
                while (poll(&reading, 1, 1000) == 1) {
                    ssize_t got = recv(peer, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    received += got;
                }
            }
            (void)!write(ready[1], &received, sizeof received);
            _exit(0);
        }
        close(ready[1]);
        report = ready[0];
        char byte = 0;
        if (read(report, &byte, 1) != 1) {
            close(report);
            report = -1;
        }
    }
    bool listening() const { return report >= 0; }
    // What the peer sent: -1 when nobody connected.
    long received() {
        long count = -2;
        if (read(report, &count, sizeof count) != sizeof count) count = -2;
        close(report);
        report = -1;
        waitpid(pid, nullptr, 0);
        pid = -1;
        return count;
    }
    ~ForeignListener() {
        if (report >= 0) close(report);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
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

// A launch that only asks the running instance ("--quit") never becomes it, so nothing of
// a later launch can ever be handed to a process that is about to end.
TEST_F(SingleInstanceTest, HandingOverToTheRunningInstanceNeverClaims) {
    EXPECT_EQ(make()->hand_over_to_running({"kestrelon", "--quit"}), false) << "nobody runs";
    EXPECT_FALSE(fs::exists(folder / "com.kestrelon.test.sock")) << "it listened";

    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary) << "the claim was left taken";
    std::optional<Result<bool>> outcome;
    std::atomic<bool> finished{false};
    std::thread launch([&] {
        outcome = make()->hand_over_to_running({"kestrelon", "--quit"});
        finished = true;
    });
    iterate_until([&] { return finished.load() && !received.empty(); });
    launch.join();
    EXPECT_EQ(*outcome, true);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"kestrelon", "--quit"}));
}

// Arguments too long to hand over stop only a launch that has someone to hand them to.
TEST_F(SingleInstanceTest, ArgumentsTooLongToHandOverFailOnlyALaterLaunch) {
    const std::vector<std::string> long_launch = {"kestrelon", std::string(max_hand_over_bytes, 'a')};
    auto first = make();
    ASSERT_EQ(first->acquire(long_launch, recorder()), Role::primary);
    auto later = second_launch(long_launch);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text, "the launch arguments are too long to hand over");
    iterate_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(received.empty());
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
        framed(std::string(max_hand_over_bytes + 1, 'a')),             // just over the limit
        framed("{\"args\":[\"\xff\xfe\"],\"cwd\":\"/\"}"),             // not UTF-8
        framed("{\"args\":\"kestrelon\",\"cwd\":\"/\"}"),              // args not a list
        framed("{\"args\":[1],\"cwd\":\"/\"}"),                        // an argument not a text
        framed("[\"kestrelon\"]"),                                     // not an object
        std::string("\0\0\0\x20", 4) + "{\"args\":[]",                 // cut short
        std::string("\0\0\0\0", 4),                                    // empty
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(send_raw(bytes)) << ::testing::PrintToString(bytes);
    EXPECT_TRUE(received.empty());

    EXPECT_TRUE(send_raw(framed(R"({"args":["kestrelon","--quit"],"cwd":"/"})")));
    // No argument vector at all is a launch with nothing to ask, not a malformed one.
    EXPECT_TRUE(send_raw(framed(R"({"args":[],"cwd":"/"})")));
    iterate_until([&] { return received.size() == 2; });
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"kestrelon", "--quit"}));
    EXPECT_TRUE(received[1].arguments.empty());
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
        EXPECT_EQ(quick(arguments), QuickHandover::handed_over) << ::testing::PrintToString(arguments);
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
        EXPECT_EQ(quick({"kestrelon", argument}), QuickHandover::not_taken) << ::testing::PrintToString(argument);
    }
    EXPECT_EQ(quick({"kestrelon"}, "\xff"), QuickHandover::not_taken) << "working folder not UTF-8";
    EXPECT_EQ(quick({"kestrelon", std::string(max_hand_over_bytes, 'a')}), QuickHandover::not_taken) << "too long";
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

// $XDG_RUNTIME_DIR is where a later launch meets the running instance, so both ends
// take it only when nobody else can enter it; otherwise the private /tmp folder.
TEST_F(SingleInstanceTest, RuntimeDirIsTakenOnlyWhenItIsPrivate) {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR");
    const fs::path fallback = "/tmp/kestrelon-" + std::to_string(getuid());
    fs::create_directory(folder / "own");
    fs::permissions(folder / "own", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(folder / "open");
    fs::permissions(folder / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::create_directory_symlink(folder / "own", folder / "link");
    struct Case {
        std::string value;
        fs::path expected;
    };
    std::vector<Case> cases = {
        {(folder / "own").string(), folder / "own"},
        {(folder / "open").string(), fallback},
        {(folder / "link").string(), fallback},
        {"relative/run", fallback},
        {"", fallback},
    };
    if (getuid() == 0) {
        fs::create_directory(folder / "foreign");
        fs::permissions(folder / "foreign", fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(chown((folder / "foreign").c_str(), stranger_uid, stranger_uid), 0);
        cases.push_back({(folder / "foreign").string(), fallback});
    }
    for (const Case& c : cases) {
        runtime.set(c.value);
        auto chosen = runtime_folder();
        ASSERT_TRUE(chosen) << c.value << ": " << chosen.error().text;
        EXPECT_EQ(*chosen, c.expected) << c.value;
    }

    // The launcher's quick way makes the same choice: a listener in the open folder is
    // never reached.
    int listener = listen_at(folder / "open" / (std::string(single_instance_name) + ".sock"), 4);
    runtime.set((folder / "open").string());
    const char* argv[] = {"kestrelon", "kestrelon://install/secret.1"};
    EXPECT_EQ(try_quick_handover(2, argv), QuickHandover::not_taken);
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "a launch connected to the open folder's listener";
    close(listener);
}

// A listener that is not this user's gets nothing, not even the length: both clients
// ask the socket who listens before they send.
TEST_F(SingleInstanceTest, ListenerOfAnotherUserIsSentNothing) {
    if (getuid() != 0) GTEST_SKIP() << "only root can listen as another user here";
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);  // the stranger binds in it
    {
        ForeignListener stranger(folder, "com.kestrelon.test");
        ASSERT_TRUE(stranger.listening());
        EXPECT_NE(quick({"kestrelon", "kestrelon://install/secret.1"}), QuickHandover::handed_over);
        EXPECT_EQ(stranger.received(), 0) << "the quick way sent to another user";
    }
    fs::remove(folder / "com.kestrelon.test.sock");
    {
        // The full facility: the lock is held, as by a running instance, but the socket
        // is the stranger's.
        ForeignListener stranger(folder, "com.kestrelon.test");
        ASSERT_TRUE(stranger.listening());
        int lock = open((folder / "com.kestrelon.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        auto outcome = second_launch({"kestrelon", "kestrelon://install/secret.2"});
        EXPECT_FALSE(outcome) << "handed over to another user";
        EXPECT_EQ(stranger.received(), 0) << "the full facility sent to another user";
        close(lock);
    }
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
