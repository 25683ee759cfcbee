// Later launches and peers that misbehave or get stuck, on both sides of the Unix-socket
// hand-over: every wait is bounded, stuck peers hold up nobody, and a claim that is given
// up passes to the next launch.

#include <fcntl.h>
#include <sys/file.h>

#include <functional>

#include "single_instance_fixture.h"

namespace kestrelon::platform {
namespace {

using testing::address_of;
using testing::listen_at;
using testing::Received;
using testing::silent_peer;
namespace fs = std::filesystem;
using Role = SingleInstance::Role;

class StuckHandover : public testing::SingleInstanceTest {};

// A running instance that takes no connections (stopped, or its backlog full) must not
// hold a later launch for ever: the quick way leaves it to the full facility at once.
TEST_F(StuckHandover, QuickHandoverDoesNotWaitOnAFullBacklog) {
    int listener = listen_at(folder / "com.kestrelon.test.sock", 0);
    std::vector<int> queued;
    for (int fd; (fd = silent_peer(folder / "com.kestrelon.test.sock")) >= 0;) queued.push_back(fd);
    ASSERT_FALSE(queued.empty());

    std::atomic<bool> finished{false};
    QuickHandover outcome = QuickHandover::handed_over;
    auto started = std::chrono::steady_clock::now();
    std::thread launch([&] {
        const char* argv[] = {"kestrelon", "--quit"};
        outcome = quick_handover_to(folder.c_str(), "com.kestrelon.test", 2, argv, "/");
        finished = true;
    });
    while (!finished && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto waited = std::chrono::steady_clock::now() - started;
    close(listener);  // lets a launch stuck in connect go
    launch.join();
    for (int fd : queued) close(fd);
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(outcome, QuickHandover::not_taken);
}

// Stuck peers that connect and send nothing are read side by side with everyone else:
// the loop keeps running (the timer stands in for the window) and a valid hand-over
// behind them arrives at once.
TEST_F(StuckHandover, SilentPeersNeitherFreezeTheLoopNorHoldUpOthers) {
    using namespace std::chrono;
    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);
    std::vector<steady_clock::time_point> ticks;
    guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            static_cast<std::vector<steady_clock::time_point>*>(data)->push_back(steady_clock::now());
            return G_SOURCE_CONTINUE;
        },
        &ticks);

    iterate_until([&] { return ticks.size() >= 2; });
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i) silent.push_back(silent_peer(folder / "com.kestrelon.test.sock"));
    auto sent = steady_clock::now();
    EXPECT_EQ(quick({"kestrelon", "--check-update"}), QuickHandover::handed_over);
    iterate_until([&] { return !received.empty(); });
    auto arrived = steady_clock::now();
    iterate_until([] { return false; }, milliseconds(300));
    g_source_remove(timer);
    for (int fd : silent) close(fd);

    ASSERT_EQ(received.size(), 1u);
    EXPECT_LT(arrived - sent, milliseconds(1500));
    steady_clock::duration longest{};
    for (std::size_t i = 1; i < ticks.size(); ++i) longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_LT(longest, seconds(1)) << "the loop stood still for " << duration_cast<milliseconds>(longest).count()
                                   << " ms";
}

// A launch that gave up waiting (its time ran out while the instance was stopped) has
// told its user that the launch failed; the instance must not act on it later.
TEST_F(StuckHandover, AHandOverWhoseSenderGaveUpIsNotDelivered) {
    auto first = make();
    ASSERT_EQ(first->acquire({"kestrelon"}, recorder()), Role::primary);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(folder / "com.kestrelon.test.sock");
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string message = framed(R"({"args":["kestrelon","kestrelon://install/late.1"],"cwd":"/"})");
    ASSERT_EQ(send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    close(fd);
    iterate_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(received.empty());
}

// The full facility bounds the whole hand-over too: whatever the running instance does
// or fails to do, a later launch ends by its deadline with the usual error, and a lock
// that comes free meanwhile makes it the running instance itself.
TEST_F(StuckHandover, FullHandoverEndsByItsDeadline) {
    using namespace std::chrono;
    const fs::path socket_path = folder / "com.kestrelon.test.sock";
    struct Case {
        const char* what;
        std::function<void(std::vector<int>&)> arrange;  // descriptors to close afterwards
        std::string error;                               // empty: becomes the primary
    };
    const Case cases[] = {
        {"a stopped instance with a full backlog",
         [&](std::vector<int>& held) {
             held.push_back(listen_at(socket_path, 0));
             for (int fd; (fd = silent_peer(socket_path)) >= 0;) held.push_back(fd);
         },
         "the running instance did not accept the launch"},
        {"an instance that never answers",
         [&](std::vector<int>& held) { held.push_back(listen_at(socket_path, 8)); },
         "the running instance did not accept the launch"},
        {"an instance that is not listening", [](std::vector<int>&) {}, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(socket_path);
        std::vector<int> held;
        int lock = open((folder / "com.kestrelon.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        held.push_back(lock);
        c.arrange(held);
        auto started = steady_clock::now();
        auto outcome = make_unix_socket_single_instance("com.kestrelon.test", folder, milliseconds(800))
                           ->acquire({"kestrelon", "--quit"}, [](std::vector<std::string>, fs::path) {});
        auto took = steady_clock::now() - started;
        for (int fd : held) close(fd);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text, c.error);
        EXPECT_GE(took, milliseconds(700));
        EXPECT_LT(took, seconds(3));
    }

    // The holder lets go while the launch waits: it is the running instance now.
    fs::remove(socket_path);
    int lock = open((folder / "com.kestrelon.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    std::thread holder([lock] {
        std::this_thread::sleep_for(milliseconds(300));
        close(lock);
    });
    auto later = make_unix_socket_single_instance("com.kestrelon.test", folder, seconds(10));
    auto outcome = later->acquire({"kestrelon"}, recorder());
    holder.join();
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(*outcome, Role::primary);
}

// An instance that gives up its claim is reached by no later launch: the next one
// becomes the running instance, and the old one leaves the new one's socket alone.
// What was already waiting for it when it let go is still read and delivered.
TEST_F(StuckHandover, ReleasedClaimPassesToTheNextLaunch) {
    auto first = make();
    std::vector<Received> first_received;
    ASSERT_EQ(first->acquire({"kestrelon"},
                             [&](std::vector<std::string> arguments, fs::path directory) {
                                 first_received.push_back({std::move(arguments), std::move(directory)});
                             }),
              Role::primary);

    // Connected and sent before the release; the instance has not looked yet.
    int waiting = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(folder / "com.kestrelon.test.sock");
    ASSERT_EQ(connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string message = framed(R"({"args":["kestrelon","--quit"],"cwd":"/"})");
    ASSERT_EQ(send(waiting, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));

    first->release();
    first->release();  // twice is harmless
    iterate_until([&] { return !first_received.empty(); });
    char answer = 0;
    EXPECT_EQ(recv(waiting, &answer, 1, 0), 1);
    close(waiting);
    ASSERT_EQ(first_received.size(), 1u);
    EXPECT_EQ(first_received[0].arguments, (std::vector<std::string>{"kestrelon", "--quit"}));

    EXPECT_EQ(quick({"kestrelon", "--check-update"}), QuickHandover::not_taken) << "nobody listens any more";
    auto next = make();
    ASSERT_EQ(next->acquire({"kestrelon"}, recorder()), Role::primary);
    first.reset();
    EXPECT_EQ(second_launch({"kestrelon", "--check-update"}), Role::handed_over);
    iterate_until([&] { return !received.empty(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(first_received.size(), 1u);
}

}  // namespace
}  // namespace kestrelon::platform
