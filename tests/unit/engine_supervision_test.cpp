// The ready handshake, requests and the orderly shutdown against the fake engine,
// through the real launcher, pipes and output reader.

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine_channel.h"
#include "engine/engine_process.h"
#include "engine/engine_shutdown.h"
#include "unit/fake_engine_install.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;

// Runs the fake engine as a real process and checks the talk with it, from the ready line through
// requests to the shutdown. A reader thread turns the engine's output into messages on a queue,
// from which await_ready takes the origin. start_ready then moves the process, the receiver and
// the input pipe into the channel of a Desktop, whose mutex guards requests and shutdown. TearDown
// undoes a start and is also called between the cases of a loop, since a new start needs the
// previous reader joined. The last test takes the development engine through the same steps.
class FakeEngine : public testing::Test {
protected:
    testing_support::FakeEngineInstall install;
    testing_support::TempFolder lock_folder;
    // Filled by start and emptied by start_ready, which moves its content into the channel; from
    // then on messages are read through desktop.
    std::unique_ptr<MessageReceiver> receiver;
    // Owns the process and the input pipe until start_ready moves both into desktop, so which
    // member keeps the engine alive depends on how the test started it.
    std::optional<EngineProcess> engine;
    std::unique_ptr<Desktop> desktop;
    // Must be joined before the next start: assigning to a std::thread that is still joinable ends
    // the program.
    std::thread reader;

    // Starts the fake with a scenario and a reply mode, and its output reader.
    void start(const char* scenario, const char* reply = "ok", platform::Environment extra = {}) {
        testing_support::TestLauncher launcher;
        launcher.added = {{"KESTRELON_FAKE_RECORD", install.record.string()},
                          {"KESTRELON_FAKE_SCENARIO", scenario},
                          {"KESTRELON_FAKE_REPLY", reply}};
        // TestLauncher replaces shell variables of the same name but does not look for repeats
        // inside added, so extra should not name one of the three above again.
        launcher.added.insert(launcher.added.end(), extra.begin(), extra.end());
        auto started = start_engine(launcher, install.install_dir, install.log_dir);
        ASSERT_TRUE(started) << started.error().text;
        engine = std::move(*started);
        auto [sender, messages] = make_message_queue();
        receiver = std::make_unique<MessageReceiver>(std::move(messages));
        // The thread owns the output pipe and the sender. When the output ends the sender goes
        // with it, which is why waiting calls then fail with "channel is empty and sending half is
        // closed".
        reader = std::thread(engine_output_reader, std::move(engine->stdout_pipe), std::move(sender), nullptr);
    }

    // Starts a fake that must come up, and builds the Desktop record around it.
    void start_ready(const char* reply, platform::Environment extra = {}) {
        start("ready", reply, std::move(extra));
        auto origin = await_ready(*receiver, 10s);
        ASSERT_TRUE(origin) << origin.error().text;
        // The 0 is the last request id used so far, so the first request goes out with id 1.
        EngineChannel channel{std::move(engine->child), std::move(*receiver), std::move(engine->stdin_pipe), 0};
        desktop = std::make_unique<Desktop>(*origin, lock_folder.path() / "close-to-tray", nullptr, std::move(channel),
                                            true, true);
    }

    // Gives the lines as the fake received them, not parsed again, so that tests can compare key
    // order and spacing exactly.
    std::vector<std::string> request_lines() const {
        std::vector<std::string> lines;
        for (const auto& r : install.records_of("request")) lines.push_back(r["line"]);
        return lines;
    }

    bool engine_ended() {
        auto guard = desktop->engine.lock();
        // Holds the mutex for up to 10 s. A failed wait and a process that is still running both
        // give false.
        auto ended = (*guard)->child->wait_for(10s);
        return ended && ended->has_value();
    }

    // Can run twice, once from a loop and once from the test framework: resetting an empty member
    // does nothing, and a joined thread is no longer joinable.
    void TearDown() override {
        // Dropping the handles closes the fake's input, so it ends by itself and the
        // reader sees the end of its output.
        desktop.reset();
        engine.reset();
        receiver.reset();
        // Comes last, because the input pipe may be in desktop or in engine and both must be gone
        // first; with the input still open, a fake that waits on it would keep the join waiting.
        if (reader.joinable()) reader.join();
    }
};

TEST_F(FakeEngine, ReadyLinesInEveryShapeAreAccepted) {
    for (const char* scenario : {"ready", "crlf-ready", "chatter-then-ready", "unterminated-then-exit"}) {
        start(scenario);
        auto origin = await_ready(*receiver, 10s);
        ASSERT_TRUE(origin) << scenario << ": " << origin.error().text;
        EXPECT_EQ(origin->host(), "127.0.0.1") << scenario;
        // Port 1 marks the decoy lines, so any other port shows that the real ready line was
        // taken.
        EXPECT_NE(origin->port(), std::optional<std::uint16_t>(1)) << scenario << ": a decoy was taken";
        TearDown();
    }
}

TEST_F(FakeEngine, StartFailures) {
    struct Case {
        const char* scenario;
        platform::Environment extra;
        const char* error;
    };
    // An engine that exits before its ready line gives the same error whatever its exit code. One
    // that reports a failure passes on its own code, or gets the general one if it names none. An
    // origin on localhost is refused, where the accepted ones above have 127.0.0.1.
    const Case cases[] = {
        {"exit-now", {}, "channel is empty and sending half is closed"},
        {"exit-code", {{"KESTRELON_FAKE_EXIT_CODE", "4"}}, "channel is empty and sending half is closed"},
        {"fail-with-code", {{"KESTRELON_FAKE_CODE", "KESTRELON_ENGINE_PORT_BUSY"}}, "KESTRELON_ENGINE_PORT_BUSY"},
        {"fail-without-code", {}, "KESTRELON_ENGINE_FAILED"},
        {"bad-origin", {{"KESTRELON_FAKE_ORIGIN", "http://localhost:{port}/"}}, "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"bad-origin", {}, "KESTRELON_ENGINE_ORIGIN_INVALID"},
    };
    for (const auto& c : cases) {
        start(c.scenario, "ok", c.extra);
        auto origin = await_ready(*receiver, 10s);
        ASSERT_FALSE(origin) << c.scenario;
        EXPECT_EQ(origin.error().text, c.error) << c.scenario;
        TearDown();
    }
}

TEST_F(FakeEngine, NeverReadyTimesOutWhileChatterDoesNotResetTheClock) {
    start("never-ready");
    // Taken before the call, so the lower bound proves that the whole limit was waited out.
    auto began = std::chrono::steady_clock::now();
    auto origin = await_ready(*receiver, 800ms);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 800ms);
    ASSERT_FALSE(origin);
    EXPECT_EQ(origin.error().text, "timed out waiting on channel");
    TearDown();

    // Chatter first, the ready line after the limit: the limit counts from the start.
    start("chatter-then-ready", "ok", {{"KESTRELON_FAKE_DELAY_MS", "3000"}});
    // The ready line is held back for 3000 ms, twice this limit, and the chatter that comes before
    // it must not buy more time.
    auto late = await_ready(*receiver, 1500ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "timed out waiting on channel");
    TearDown();

    // A line is complete at its line feed or at the end of the output, never earlier:
    // an unterminated ready line from an engine that keeps running is not taken.
    start("no-trailing-newline");
    // The counterpart of unterminated-then-exit above, where the end of the output completes the
    // same kind of line.
    auto unterminated = await_ready(*receiver, 800ms);
    ASSERT_FALSE(unterminated);
    EXPECT_EQ(unterminated.error().text, "timed out waiting on channel");
}

TEST_F(FakeEngine, RepliesThatDoNotCount) {
    struct Case {
        const char* reply;
        const char* error;
    };
    // The first three replies are passed over as if they had not come, so the request waits until
    // its limit. The last one does belong to the request, but its ok is a string and not true, so
    // it fails at once.
    const Case cases[] = {
        {"stale-id", "timed out waiting on channel"},
        {"float-id", "timed out waiting on channel"},
        {"wrong-protocol", "timed out waiting on channel"},
        {"ok-string", "KESTRELON_ENGINE_REQUEST_FAILED"},
    };
    for (const auto& c : cases) {
        start_ready(c.reply);
        {
            // The guard has its own block because TearDown destroys desktop together with this
            // mutex, which must be free by then.
            auto guard = desktop->engine.lock();
            ASSERT_TRUE(guard);
            auto result = engine_request(**guard, "deep-link", "kestrelon://install/demo", 1s);
            ASSERT_FALSE(result) << c.reply;
            EXPECT_EQ(result.error().text, c.error) << c.reply;
        }
        TearDown();
    }
}

TEST_F(FakeEngine, RequestsReachTheEngineAsCompactLinesWithRisingIds) {
    start_ready("reply-and-stay");
    {
        auto guard = desktop->engine.lock();
        ASSERT_TRUE(guard);
        ASSERT_TRUE(engine_request(**guard, "deep-link", "kestrelon://install/demo", 5s));
        ASSERT_TRUE(engine_request(**guard, "deep-link", "kestrelon://install/two", 5s));
    }
    // Shows the exact form on the wire: keys in alphabetical order, no spaces, and an id that
    // grows by one with each request on the channel.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{
                                   R"({"id":1,"link":"kestrelon://install/demo","op":"deep-link"})",
                                   R"({"id":2,"link":"kestrelon://install/two","op":"deep-link"})"}));
}

TEST_F(FakeEngine, AnEngineThatExitsWhileARequestWaitsFailsItAtOnce) {
    start_ready("exit-without-reply");
    auto guard = desktop->engine.lock();
    ASSERT_TRUE(guard);
    auto began = std::chrono::steady_clock::now();
    auto result = engine_request(**guard, "deep-link", "kestrelon://install/demo", 20s);
    // Far below the 20 s limit, so the failure came from the closed output and not from running
    // out of time.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "channel is empty and sending half is closed");
}

TEST_F(FakeEngine, ShutdownOfAnEngineThatRepliesAndEnds) {
    start_ready("ok");
    auto result = engine_shutdown(*desktop);
    ASSERT_TRUE(result) << result.error().text;
    // A shutdown carries no link, yet the key is still sent, with null as its value.
    EXPECT_EQ(request_lines(), std::vector<std::string>{R"({"id":1,"link":null,"op":"shutdown"})"});
    auto exits = install.records_of("exit");
    // The exit record shows that the engine ended by its own doing after the reply.
    ASSERT_EQ(exits.size(), 1u);
    // Done again, the engine is known to have ended: nothing more is sent.
    ASSERT_TRUE(engine_shutdown(*desktop));
    EXPECT_EQ(request_lines().size(), 1u);
}

TEST_F(FakeEngine, ShutdownOfAnEngineThatHasAlreadyEndedSendsNothing) {
    start("unterminated-then-exit");
    auto origin = await_ready(*receiver, 10s);
    ASSERT_TRUE(origin) << origin.error().text;
    // Built by hand because start_ready knows only the "ready" scenario, while this engine must
    // exit right after its ready line.
    EngineChannel channel{std::move(engine->child), std::move(*receiver), std::move(engine->stdin_pipe), 0};
    desktop = std::make_unique<Desktop>(*origin, "", nullptr, std::move(channel), true, true);
    // The end has to be certain before the shutdown is called; otherwise the engine might still
    // count as running and be sent a request.
    ASSERT_TRUE(engine_ended());
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine_shutdown(*desktop));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_TRUE(request_lines().empty());
    // An engine that has ended could not record a request anyway, so the empty list alone proves
    // little; the unused id shows that none was even made.
    EXPECT_EQ((*desktop->engine.lock())->last_request_id, 0u);
}

TEST_F(FakeEngine, ShutdownOfAnEngineThatRepliesButStaysIsAnExitTimeout) {
    start_ready("reply-and-stay");
    ShutdownLimits limits;
    // Only the wait for the process to end is shortened; the other limits keep their defaults.
    limits.exit = std::chrono::seconds(1);
    auto began = std::chrono::steady_clock::now();
    auto result = engine_shutdown(*desktop, limits);
    auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "KESTRELON_ENGINE_EXIT_TIMEOUT");
    // The reply comes early, so at least 1 s must be the exit limit waited out in full; the upper
    // bound leaves room for a slow machine.
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 4s);
    // Never killed: the engine is still running.
    auto guard = desktop->engine.lock();
    // Asks without waiting: the call must succeed and carry no exit code, which means that the
    // process is still there.
    auto running = (*guard)->child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
}

TEST_F(FakeEngine, ShutdownOfAnEngineThatEndsWithoutReplyingSucceedsTheSecondTime) {
    start_ready("exit-without-reply");
    // The request was sent but its reply never came, so the first call fails even though the
    // engine is ending.
    auto first = engine_shutdown(*desktop);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "channel is empty and sending half is closed");
    // Waits for the process itself, since closed output can be noticed before the exit code is
    // available.
    ASSERT_TRUE(engine_ended());
    EXPECT_TRUE(engine_shutdown(*desktop));
    // Still the one request of the first call: the second found the process ended and succeeded
    // without sending.
    EXPECT_EQ(request_lines().size(), 1u);
}

TEST_F(FakeEngine, ShutdownDeclined) {
    struct Case {
        platform::Environment extra;
        const char* error;
    };
    // A refusal that carries a code is passed on as it is; one without a code becomes the general
    // request failure.
    const Case cases[] = {
        {{{"KESTRELON_FAKE_CODE", "KESTRELON_ENGINE_BUSY"}}, "KESTRELON_ENGINE_BUSY"},
        {{}, "KESTRELON_ENGINE_REQUEST_FAILED"},
    };
    for (const auto& c : cases) {
        start_ready("ok-false", c.extra);
        auto result = engine_shutdown(*desktop);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, c.error);
        TearDown();
    }
}

TEST_F(FakeEngine, ShutdownWaitsForTheRequestThatHoldsTheMutex) {
    start_ready("slow", {{"KESTRELON_FAKE_DELAY_MS", "500"}, {"KESTRELON_FAKE_REPLY_OPS", "deep-link"}});
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> install_done{false};
    std::thread install([&] {
        // Held over the whole request, reply included, so nobody else can use the channel in
        // between.
        auto guard = desktop->engine.lock();
        ASSERT_TRUE(guard);
        EXPECT_TRUE(engine_request(**guard, "deep-link", "kestrelon://install/demo", 20s));
        // Set while the guard is still held, so whoever gets the mutex next already sees true.
        install_done = true;
    });
    while ((*desktop->engine.lock())->last_request_id == 0) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(engine_shutdown(*desktop));
    EXPECT_TRUE(install_done);
    install.join();
    // The shutdown has id 2, so both threads drew from the same counter and the install's request
    // went first.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{
                                   R"({"id":1,"link":"kestrelon://install/demo","op":"deep-link"})",
                                   R"({"id":2,"link":null,"op":"shutdown"})"}));
}

TEST_F(FakeEngine, APoisonedMutexIsReportedAndNothingIsSent) {
    start_ready("ok");
    try {
        // The exception destroys this guard while the stack unwinds, and that marks the mutex as
        // poisoned; a guard released normally does not.
        auto guard = desktop->engine.lock();
        throw std::runtime_error("an install worker failed");
    } catch (const std::runtime_error&) {
    }
    auto result = engine_shutdown(*desktop);
    ASSERT_FALSE(result);
    // The shutdown gives up at the lock with its own code and does not touch a channel that may
    // have been left halfway through a request.
    EXPECT_EQ(result.error().text, "KESTRELON_ENGINE_LOCKED");
    EXPECT_TRUE(request_lines().empty());
}

// The development engine laid out in the build folder keeps the same contract.
TEST(DevelopmentEngine, ComesUpAnswersAndStopsInOrder) {
    testing_support::TempFolder logs;
    testing_support::TestLauncher launcher;
    // The build folder serves as the installation, and the launcher adds no variables, so none of
    // the fake's settings apply.
    auto engine = start_engine(launcher, KESTRELON_BINARY_DIR, logs.path());
    ASSERT_TRUE(engine) << engine.error().text;
    auto [sender, messages] = make_message_queue();
    std::thread reader(engine_output_reader, std::move(engine->stdout_pipe), std::move(sender), nullptr);
    auto origin = await_ready(messages, 15s);
    ASSERT_TRUE(origin) << origin.error().text;
    EngineChannel channel{std::move(engine->child), std::move(messages), std::move(engine->stdin_pipe), 0};
    Desktop desktop(*origin, logs.path() / "close-to-tray", nullptr, std::move(channel), true, true);
    {
        // The block frees the mutex before engine_shutdown needs it for its own request.
        auto guard = desktop.engine.lock();
        ASSERT_TRUE(guard);
        EXPECT_TRUE(engine_request(**guard, "deep-link", "kestrelon://install/demo", 20s));
        // Nothing follows "install/", so the engine has to refuse the link; only the prefix of its
        // error code is checked. The refusal must leave the channel usable for the shutdown.
        auto refused = engine_request(**guard, "deep-link", "kestrelon://install/", 20s);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().text.starts_with("KESTRELON_")) << refused.error().text;
    }
    auto stopped = engine_shutdown(desktop);
    EXPECT_TRUE(stopped) << stopped.error().text;
    // The reader returns when the engine's output ends, so this join relies on the engine having
    // stopped.
    reader.join();
    EXPECT_TRUE(std::filesystem::exists(logs.path() / "engine.log"));
}

}  // namespace
}  // namespace kestrelon
