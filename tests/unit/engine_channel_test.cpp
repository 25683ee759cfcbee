// The engine channel against in-memory pipes: framing, message filtering, the ready
// handshake and reply matching, where a real process would add only noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/engine_channel.h"
#include "support/utf8.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;

// Hands out the scripted chunks one read at a time, then the end of the stream.
class ChunkReader : public platform::PipeReader {
public:
    // Copied into a deque because read() drops each finished chunk from the front.
    explicit ChunkReader(std::vector<std::string> chunks) : chunks_(chunks.begin(), chunks.end()) {}
    // One call never joins two chunks, so the borders a test picks are the read borders the reader
    // meets; a chunk larger than `buffer` is spread over several calls. An empty chunk would
    // return 0, the same value as the end of the stream, so scripts must not contain one.
    Result<std::size_t> read(std::span<char> buffer) override {
        if (chunks_.empty()) {
            if (fail_at_end) return fail("Input/output error (os error 5)");
            return std::size_t{0};
        }
        std::string& chunk = chunks_.front();
        std::size_t n = std::min(chunk.size(), buffer.size());
        std::copy_n(chunk.data(), n, buffer.data());
        chunk.erase(0, n);
        if (chunk.empty()) chunks_.pop_front();
        return n;
    }
    // When set, the stream ends in a read error instead of a clean 0, but only after all chunks
    // are handed out. It must be set before the reader is moved away.
    bool fail_at_end = false;

private:
    std::deque<std::string> chunks_;
};

class RecordingWriter : public platform::PipeWriter {
public:
    // Takes everything at once and ignores the deadline. A broken pipe appends nothing, so
    // `written` holds only writes that succeeded.
    Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point) override {
        std::lock_guard lock(mutex);
        if (broken) return fail("Broken pipe (os error 32)");
        written.append(bytes);
        return bytes.size();
    }
    std::mutex mutex;
    std::string written;
    bool broken = false;
};

// `members` is raw JSON text without braces, pasted in unescaped so that tests can also build
// malformed lines: `"n":1` gives {"protocol":"kestrelon.desktop/v1","n":1}. No line feed is added;
// callers that feed the reader append their own.
std::string tagged(std::string members) {
    return R"({"protocol":"kestrelon.desktop/v1")" + (members.empty() ? "" : "," + members) + "}";
}

// Runs the reader over `chunks` to the end and returns everything it queued.
std::vector<Json> read_all(std::vector<std::string> chunks) {
    // The reader runs to its end on this thread before anything is received, so the queue's limits
    // apply to the whole of `chunks`: what exceeds them is dropped before this function can see
    // it.
    auto [sender, receiver] = make_message_queue();
    engine_output_reader(std::make_unique<ChunkReader>(std::move(chunks)), std::move(sender));
    std::vector<Json> messages;
    for (;;) {
        // A deadline of now is enough, since whatever will ever arrive is already queued. The
        // error that ends the loop must be the closed queue and not a timeout, which shows that
        // the reader gave up its sender.
        auto message = receiver.receive_until(std::chrono::steady_clock::now());
        if (!message) {
            EXPECT_EQ(message.error().text, "channel is empty and sending half is closed");
            return messages;
        }
        messages.push_back(std::move(*message));
    }
}

// A message without "n" becomes -1 rather than being left out, so one let through by mistake still
// spoils the comparison.
std::vector<int> ns_of(const std::vector<Json>& messages) {
    std::vector<int> ns;
    for (const auto& m : messages) ns.push_back(m.value("n", -1));
    return ns;
}

// The tagged lines differ in how they end: line feed, CR LF, and nothing at all before a clean end
// of the stream. The tag must be exactly the v1 string; another version, an array holding it, or
// no tag drops the line.
TEST(EngineOutputReader, QueuesOnlyTaggedObjectsAndSkipsEverythingElse) {
    std::string stream = "plain text\n"
                         "[1,2,3]\n" +
                         tagged(R"("n":1)") + "\n" +
                         R"({"protocol":"kestrelon.desktop/v2","n":90})" "\n"
                         R"({"protocol":["kestrelon.desktop/v1"],"n":91})" "\n"
                         R"({"n":92})" "\n"
                         "{not json\n"
                         "\n"
                         // A byte order mark makes no JSON text.
                         "\xEF\xBB\xBF" + tagged(R"("n":94)") + "\n" +
                         // Not UTF-8: skipped, and the reader goes on to the next line.
                         tagged("\"n\":93,\"s\":\"\xC3\x28\"") + "\n" + "\xFF\xFE stray bytes\n" +
                         tagged(R"("n":2)") + "\r\n" +
                         tagged(R"("n":3)");  // no line feed at the end
    EXPECT_EQ(ns_of(read_all({stream})), (std::vector<int>{1, 2, 3}));
}

TEST(EngineOutputReader, JoinsLinesSplitAcrossReadsAndLongerThanTheBuffer) {
    std::string big(50'000, 'x');
    std::string first = tagged(R"("n":1,"big":")" + big + "\"");
    std::string second = tagged(R"("n":2)");
    std::string stream = first + "\r\n" + second + "\n";
    // Split at every awkward place: inside a line, between CR and LF, right after LF.
    std::size_t cr = first.size();
    // The pieces are `{"proto`, the rest of the first line, a lone CR, a lone LF, and the second
    // line with its LF. `cr` is the index of the CR because `first` holds no line ending itself.
    std::vector<std::string> chunks = {stream.substr(0, 7), stream.substr(7, cr - 7), stream.substr(cr, 1),
                                       stream.substr(cr + 1, 1), stream.substr(cr + 2)};
    auto messages = read_all(chunks);
    ASSERT_EQ(ns_of(messages), (std::vector<int>{1, 2}));
    // The length shows that no byte was lost or doubled where two reads meet.
    EXPECT_EQ(messages[0]["big"].get<std::string>().size(), big.size());
}

TEST(EngineOutputReader, AReadErrorStopsAndClosesTheQueue) {
    // Both lines arrive in one chunk, the second without a line feed. After a clean end such a
    // line is delivered, as the 3 in the first test shows; after a read error it may be cut short
    // and is dropped.
    auto reader = std::make_unique<ChunkReader>(std::vector<std::string>{tagged(R"("n":1)") + "\n" + tagged(R"("n":2)")});
    reader->fail_at_end = true;
    auto [sender, receiver] = make_message_queue();
    engine_output_reader(std::move(reader), std::move(sender));
    auto first = receiver.receive_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["n"], 1);  // the unfinished second line is not delivered after a failed read
    // A queue left open would end this wait with the timeout text instead, so the text checked
    // below tells the two apart.
    auto end = receiver.receive_until(std::chrono::steady_clock::now() + 1s);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().text, "channel is empty and sending half is closed");
}

TEST(EngineOutputReader, StopsWhenTheReceiverIsGone) {
    // An endless stream of messages: only a vanished receiver can end the reader.
    class Endless : public platform::PipeReader {
    public:
        // The count lives in the test because the reader object is given away and cannot be asked
        // afterwards.
        explicit Endless(int& reads) : reads_(reads) {}
        Result<std::size_t> read(std::span<char> buffer) override {
            std::string line = tagged(R"("kind":"noise")") + "\n";
            std::size_t n = std::min(line.size(), buffer.size());
            std::copy_n(line.data(), n, buffer.data());
            ++reads_;
            return n;
        }

    private:
        int& reads_;
    };
    int reads = 0;
    // `receiver` would otherwise live until the end of the test. Moving it into the inner block
    // destroys the receiving end before the first send.
    auto [sender, receiver] = make_message_queue();
    { MessageReceiver gone = std::move(receiver); }
    // Each read yields a whole line, so one read is one message. A reader that ignored the failed
    // send would never return, and the test would hang rather than fail.
    engine_output_reader(std::make_unique<Endless>(reads), std::move(sender));
    EXPECT_EQ(reads, 1);  // it stopped at the first message nobody could take
}

TEST(EngineMessage, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The malformed entries would decode to something if checked loosely: C0 AF and E0 80 AF both
    // give 0x2F, ED A0 80 gives U+D800, and F4 90 80 80 gives U+110000. In the last entry the bad
    // byte comes right after eight ASCII bytes, where a check working in eight-byte steps would go
    // over to the remainder.
    const Case cases[] = {
        {"", true},
        {"plain ASCII that is longer than eight bytes", true},
        {"\xE6\x9C\xAC\xE6\x9C\xBA / \xF0\x9F\x98\x80", true},  // CJK and an emoji
        {"\xC0\xAF", false},                                    // overlong "/"
        {"\xE0\x80\xAF", false},                                // overlong, three bytes
        {"\xED\xA0\x80", false},                                // a surrogate
        {"\xF4\x90\x80\x80", false},                            // past U+10FFFF
        {"abc\xE6\x9C", false},                                 // cut short
        {"\x80", false},                                        // lone continuation byte
        {"12345678\xFF", false},                                // after an ASCII run
    };
    // PrintToString escapes the bytes, so a failure on malformed text stays readable.
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

Json message(std::string members) {
    auto parsed = parse_json(tagged(std::move(members)));
    EXPECT_TRUE(parsed);
    return *parsed;
}

// Everything is queued before the wait starts, and `sender` lives until the return. The queue
// therefore stays open, and a wait that finds no message ends as a timeout, not as a closed queue.
Result<Url> ready_with(std::vector<Json> messages, std::chrono::milliseconds limit = 1s) {
    auto [sender, receiver] = make_message_queue();
    for (auto& m : messages) sender.send_line(write_json(m));
    return await_ready(receiver, limit);
}

TEST(AwaitReady, OriginTable) {
    struct Case {
        const char* origin;
        const char* error;  // nullptr: accepted
    };
    // The checks apply to the parsed URL: 127.1 passes because it becomes 127.0.0.1. Port 80 is
    // http's default, so writing it out is the same as leaving the port away, and both are
    // refused. 0 and 00 are the same port; 1 and 65535 mark the ends of the accepted range. A bare
    // "?" is refused although its query is empty.
    const Case cases[] = {
        {"http://127.0.0.1:5173/", nullptr},
        {"http://127.0.0.1:5173", nullptr},  // the path is "/" all the same
        {"http://127.1:5173/", nullptr},     // parsed as 127.0.0.1
        {"http://localhost:5173/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:80/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:0/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:00/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:1/", nullptr},
        {"http://127.0.0.1:65535/", nullptr},
        {"http://127.0.0.1:5173/console", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:5173/?a=1", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:5173/?", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.1:5173/#top", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"https://127.0.0.1:5173/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://user@127.0.0.1:5173/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://:secret@127.0.0.1:5173/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://127.0.0.2:5173/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {"http://[::1]:5173/", "KESTRELON_ENGINE_ORIGIN_INVALID"},
    };
    for (const auto& c : cases) {
        // The origin goes through write_json to become a quoted, escaped JSON string.
        auto origin = ready_with({message(R"("kind":"ready","origin":)" + write_json(Json(c.origin)))});
        if (c.error == nullptr) {
            // An ASSERT, because the lines below use the value. The streamed error text is
            // evaluated only if the check fails, so an accepted origin is never asked for its
            // error.
            ASSERT_TRUE(origin) << c.origin << ": " << origin.error().text;
            EXPECT_EQ(origin->host(), "127.0.0.1") << c.origin;
            EXPECT_EQ(origin->path(), "/") << c.origin;
        } else {
            ASSERT_FALSE(origin) << c.origin;
            EXPECT_EQ(origin.error().text, c.error) << c.origin;
        }
    }
}

TEST(AwaitReady, FailuresOfTheFirstMessage) {
    struct Case {
        const char* members;
        const char* error;
    };
    // Anything that is not "ready" counts as a failure and yields its own code, if that is a
    // string, or else the general one. A "ready" message without a string origin is reported as an
    // invalid origin instead.
    const Case cases[] = {
        {R"("kind":"failed","code":"KESTRELON_ENGINE_PORT_BUSY")", "KESTRELON_ENGINE_PORT_BUSY"},
        {R"("kind":"failed")", "KESTRELON_ENGINE_FAILED"},
        {R"("kind":"failed","code":7)", "KESTRELON_ENGINE_FAILED"},
        {R"("code":"KESTRELON_X")", "KESTRELON_X"},  // no kind at all
        {R"("kind":"ready")", "KESTRELON_ENGINE_ORIGIN_INVALID"},
        {R"("kind":"ready","origin":5173)", "KESTRELON_ENGINE_ORIGIN_INVALID"},
    };
    for (const auto& c : cases) {
        auto origin = ready_with({message(c.members)});
        ASSERT_FALSE(origin) << c.members;
        EXPECT_EQ(origin.error().text, c.error) << c.members;
    }
    // Not a URL at all: the parser's own message, whatever it says.
    auto unparsable = ready_with({message(R"("kind":"ready","origin":"not a url")")});
    ASSERT_FALSE(unparsable);
    EXPECT_NE(unparsable.error().text, "KESTRELON_ENGINE_ORIGIN_INVALID");
    EXPECT_FALSE(unparsable.error().text.empty());
}

TEST(AwaitReady, TimesOutOrLearnsThatTheEngineIsGone) {
    auto [sender, receiver] = make_message_queue();
    auto started = std::chrono::steady_clock::now();
    // `sender` is still held here, so the queue is open and empty and only the limit can end the
    // wait.
    auto timed_out = await_ready(receiver, 200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().text, "timed out waiting on channel");

    // The lambda is mutable because it moves the sender out of its own capture; the local `gone`
    // then closes the queue when the body ends.
    std::thread closer([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(50ms);
        MessageSender gone = std::move(s);
    });
    started = std::chrono::steady_clock::now();
    // The limit of 10 s lies well above the 5 s checked below, so passing proves that closing the
    // queue woke the waiter.
    auto closed = await_ready(receiver, 10s);
    // Joined before the assertions, since a failing ASSERT returns at once and destroying a
    // joinable std::thread terminates the program.
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text, "channel is empty and sending half is closed");
}

// A channel whose replies the test queues by hand.
struct ScriptedChannel {
    ScriptedChannel() {
        auto [s, r] = make_message_queue();
        sender = std::make_unique<MessageSender>(std::move(s));
        auto writer = std::make_unique<RecordingWriter>();
        // Taken before the writer is moved into the channel, and valid for as long as the channel
        // owns it.
        stdin_writer = writer.get();
        channel.replies = std::move(r);
        channel.stdin_pipe = std::move(writer);
    }
    // Replies are usually queued before the request is made, so the test must know the id in
    // advance: the first request on a fresh channel gets 1.
    void queue(std::string members) { sender->send_line(tagged(std::move(members))); }
    // Held by pointer so that a test can close the queue with reset() while the channel lives on.
    std::unique_ptr<MessageSender> sender;
    RecordingWriter* stdin_writer;
    // There is no child process behind these requests. The receiver and the writer are
    // placeholders that the constructor replaces.
    EngineChannel channel{nullptr, MessageReceiver(nullptr), nullptr, 0};
};

TEST(EngineRequest, WritesCompactSortedLinesWithRisingIds) {
    // Both replies wait in the queue from the start; the first request must take only its own and
    // leave the second one for the next call.
    ScriptedChannel engine;
    engine.queue(R"("kind":"reply","id":1,"ok":true)");
    engine.queue(R"("kind":"reply","id":2,"ok":true)");
    ASSERT_TRUE(engine_request(engine.channel, "shutdown", std::nullopt, 1s));
    ASSERT_TRUE(engine_request(engine.channel, "deep-link", "kestrelon://install/a-b.c_1", 1s));
    // An absent link is written as null, not left out, and each line ends with a single line feed.
    EXPECT_EQ(engine.stdin_writer->written,
              "{\"id\":1,\"link\":null,\"op\":\"shutdown\"}\n"
              "{\"id\":2,\"link\":\"kestrelon://install/a-b.c_1\",\"op\":\"deep-link\"}\n");
    EXPECT_EQ(engine.channel.last_request_id, 2u);
}

TEST(EngineRequest, ReplyMatching) {
    struct Case {
        const char* name;
        std::vector<std::string> queued;  // before the reply to request 3 (or instead of it)
        const char* error;                // nullptr: success
    };
    // The error tells how far a message got. A timeout means it was never taken as the reply to
    // request 3; KESTRELON_ENGINE_REQUEST_FAILED means it matched, but `ok` was not the boolean
    // true and there was no string code to report.
    const Case cases[] = {
        {"match", {R"("kind":"reply","id":3,"ok":true)"}, nullptr},
        {"stale ids are discarded",
         {R"("kind":"reply","id":2,"ok":false,"code":"OLD")", R"("kind":"event")", R"("kind":"reply","id":3,"ok":true)"},
         nullptr},
        {"3.0 is not 3", {R"("kind":"reply","id":3.0,"ok":true)"}, "timed out waiting on channel"},
        {"a string id is not 3", {R"("kind":"reply","id":"3","ok":true)"}, "timed out waiting on channel"},
        {"a reply without kind is not a reply", {R"("id":3,"ok":true)"}, "timed out waiting on channel"},
        {"only a stale id", {R"("kind":"reply","id":2,"ok":true)"}, "timed out waiting on channel"},
        {"\"true\" is a failure", {R"("kind":"reply","id":3,"ok":"true")"}, "KESTRELON_ENGINE_REQUEST_FAILED"},
        {"ok missing", {R"("kind":"reply","id":3)"}, "KESTRELON_ENGINE_REQUEST_FAILED"},
        {"ok 1", {R"("kind":"reply","id":3,"ok":1)"}, "KESTRELON_ENGINE_REQUEST_FAILED"},
        {"declined with code", {R"("kind":"reply","id":3,"ok":false,"code":"KESTRELON_BUSY")"}, "KESTRELON_BUSY"},
        {"declined, code not a string",
         {R"("kind":"reply","id":3,"ok":false,"code":42)"},
         "KESTRELON_ENGINE_REQUEST_FAILED"},
    };
    for (const auto& c : cases) {
        ScriptedChannel engine;
        // The next request then gets id 3, which leaves id 2 to play a late answer to an earlier
        // one.
        engine.channel.last_request_id = 2;
        for (const auto& m : c.queued) engine.queue(m);
        // The four cases that expect a timeout wait out this full second, so the table takes at
        // least 4 s.
        auto result = engine_request(engine.channel, "deep-link", "kestrelon://install/x", 1s);
        if (c.error == nullptr) {
            EXPECT_TRUE(result) << c.name << ": " << result.error().text;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().text, c.error) << c.name;
        }
    }
}

TEST(EngineRequest, AWrongProtocolNeverReachesTheWaiter) {
    // Through the real reader: the mis-tagged line carries the matching id.
    auto [sender, receiver] = make_message_queue();
    // If the tag were not checked, the first line would answer request 1 with the code WRONG
    // before the valid reply was seen.
    std::string stream = R"({"protocol":"kestrelon.desktop/v0","kind":"reply","id":1,"ok":false,"code":"WRONG"})" "\n" +
                         tagged(R"("kind":"reply","id":1,"ok":true)") + "\n";
    // The reader finishes before the request is made, so the reply is already queued and the queue
    // already closed. Queued messages must still come out first.
    engine_output_reader(std::make_unique<ChunkReader>(std::vector<std::string>{stream}), std::move(sender));
    EngineChannel channel{nullptr, std::move(receiver), std::make_unique<RecordingWriter>(), 0};
    EXPECT_TRUE(engine_request(channel, "shutdown", std::nullopt, 1s));
}

TEST(EngineRequest, AClosedQueueFailsAtOnceAfterTheQueuedMessages) {
    ScriptedChannel engine;
    // The id belongs to no request made here: the message must be discarded without ending the
    // wait, which then runs into the closed queue.
    engine.queue(R"("kind":"reply","id":9,"ok":true)");
    std::thread closer([&] {
        std::this_thread::sleep_for(100ms);
        engine.sender.reset();
    });
    auto started = std::chrono::steady_clock::now();
    // The 20 s deadline is far above the 5 s bound, so only the closing after 100 ms can explain a
    // pass.
    auto result = engine_request(engine.channel, "shutdown", std::nullopt, 20s);
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "channel is empty and sending half is closed");
}

TEST(EngineRequest, AFailedWriteIsReturnedAndTheIdStaysUsed) {
    ScriptedChannel engine;
    engine.stdin_writer->broken = true;
    auto result = engine_request(engine.channel, "shutdown", std::nullopt, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Broken pipe (os error 32)");
    // The id is used up even though nothing was written, so the next request would get 2 and no
    // two requests share a number.
    EXPECT_EQ(engine.channel.last_request_id, 1u);
}

TEST(EngineRequest, TheDeadlineHolds) {
    // The sender stays alive and nothing is queued, so the deadline alone can end the request. The
    // upper bound of 3 s leaves room for a slow machine.
    ScriptedChannel engine;
    auto started = std::chrono::steady_clock::now();
    auto result = engine_request(engine.channel, "shutdown", std::nullopt, 1s);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "timed out waiting on channel");
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 3s);
}

// A pipe whose reader has stopped: it takes `room` bytes in all, then holds each write
// until its deadline, as a full pipe does.
class StalledWriter : public platform::PipeWriter {
public:
    // `delay` holds up each write before it takes any bytes, whatever the deadline; `room` is the
    // capacity for the writer's whole life.
    explicit StalledWriter(std::size_t room, std::chrono::milliseconds delay = 0ms) : room_(room), delay_(delay) {}
    // A stalled write reports a short count, not an error. With room for 10, the first longer line
    // has 10 bytes taken, is held until the deadline and returns 10; the next write takes nothing
    // and returns 0.
    Result<std::size_t> write_until(std::string_view bytes, std::chrono::steady_clock::time_point deadline) override {
        ++calls;
        std::this_thread::sleep_for(delay_);
        std::size_t taken = std::min(room_, bytes.size());
        // The room never grows back, since nobody reads from this pipe.
        room_ -= taken;
        taken_.append(bytes.substr(0, taken));
        // Some clocks wake a sleep a little early; the deadline must really have passed.
        while (taken < bytes.size() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
        return taken;
    }
    const std::string& taken() const { return taken_; }
    // Shows whether a request got as far as the pipe at all, which the bytes taken cannot show
    // when there is no room.
    int calls = 0;

private:
    std::size_t room_;
    std::chrono::milliseconds delay_;
    std::string taken_;
};

TEST(EngineRequest, AWriteTheEngineDoesNotTakeFailsAtTheRequestsDeadline) {
    struct Case {
        const char* name;
        std::size_t room;
        bool later_request_written;  // false: it fails at once, nothing more is written
    };
    // With no byte taken, the stream still stands at the start of a line, so a later request may
    // be tried: two writes, last id 2. With 10 bytes taken, anything written next would run on
    // from the torn line, so the later request must fail before writing: one write, last id 1.
    const Case cases[] = {
        {"a full pipe takes nothing: the line is not torn", 0, true},
        {"a pipe with room for part of the line", 10, false},
    };
    for (const auto& c : cases) {
        auto writer = std::make_unique<StalledWriter>(c.room);
        // Bound before the move below; the channel keeps the writer alive for the checks at the
        // end.
        StalledWriter& pipe = *writer;
        auto [sender, receiver] = make_message_queue();  // the engine's output stays open
        EngineChannel channel{nullptr, std::move(receiver), std::move(writer), 0};

        auto started = std::chrono::steady_clock::now();
        auto first = engine_request(channel, "deep-link", "kestrelon://install/a", 1s);
        auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(first) << c.name;
        EXPECT_EQ(first.error().text, "timed out waiting on channel") << c.name;
        EXPECT_GE(waited, 1s) << c.name;
        EXPECT_LT(waited, 3s) << c.name;

        started = std::chrono::steady_clock::now();
        auto later = engine_request(channel, "shutdown", std::nullopt, 1s);
        waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(later) << c.name;
        EXPECT_EQ(later.error().text, "timed out waiting on channel") << c.name;
        EXPECT_EQ(pipe.calls, c.later_request_written ? 2 : 1) << c.name;
        EXPECT_EQ(channel.last_request_id, c.later_request_written ? 2u : 1u) << c.name;
        if (c.later_request_written) {
            EXPECT_GE(waited, 1s) << c.name;
        } else {
            // Far below the request's own limit of 1 s, so the refusal came at once and not from
            // waiting.
            EXPECT_LT(waited, 500ms) << c.name;
        }
        // With room for 10 this is `{"id":1,"l`, with none it is empty. In both cases nothing of
        // the second request got in.
        EXPECT_EQ(pipe.taken(), std::string(R"({"id":1,"link":"kestrelon://install/a","op":"deep-link"})").substr(0, c.room))
            << c.name;
    }
}

TEST(EngineRequest, TheWriteAndTheReplyShareOneDeadline) {
    // The whole line goes in, but only after 800 ms; with no reply the request must still
    // end at its 1 s deadline, not 1 s after the write.
    auto [sender, receiver] = make_message_queue();
    // 1000 bytes are more than the line needs, so the delay is the only thing that slows the
    // write.
    EngineChannel channel{nullptr, std::move(receiver), std::make_unique<StalledWriter>(1000, 800ms), 0};
    auto started = std::chrono::steady_clock::now();
    auto result = engine_request(channel, "shutdown", std::nullopt, 1s);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "timed out waiting on channel");
    EXPECT_GE(waited, 1s);
    // A fresh second for the reply would end at about 800 + 1000 = 1800 ms, beyond this bound; the
    // shared deadline ends near 1000 ms.
    EXPECT_LT(waited, 1600ms);
}

TEST(MessageQueue, MovingOverAnEndClosesItsOldQueue) {
    auto [sender_a, receiver_a] = make_message_queue();
    auto [sender_b, receiver_b] = make_message_queue();
    sender_a = std::move(sender_b);  // queue A has lost its only sender
    // The queue must already count as closed here; the 5 s only keep a broken move from hanging
    // the test.
    auto result = receiver_a.receive_until(std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "channel is empty and sending half is closed");

    receiver_a = std::move(receiver_b);  // queue B is now read through receiver_a
    // Sender and receiver were moved separately, so the line arrives only if both now belong to
    // queue B. It carries no protocol tag, which the queue itself does not ask for.
    EXPECT_TRUE(sender_a.send_line("{}"));
    EXPECT_TRUE(receiver_a.receive_until(std::chrono::steady_clock::now()));
}

// What an engine sent while nobody waited: whatever the queue still holds, in order.
std::vector<Json> drain(MessageReceiver& receiver) {
    // Unlike read_all, this stops at any error, so it also works while the sender is alive and an
    // empty queue reports a timeout.
    std::vector<Json> kept;
    while (auto message = receiver.receive_until(std::chrono::steady_clock::now())) kept.push_back(std::move(*message));
    return kept;
}

// The kept messages are the newest ones, in order, ending with the last sent.
void expect_newest_in_order(const std::vector<Json>& kept, int last) {
    // An ASSERT in a helper returns only from the helper; the calling test goes on.
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // With `last` 99 and three messages kept, the expected numbers are 99 - 2 = 97, then 98
        // and 99. A gap or a dropped newest message breaks the run.
        EXPECT_EQ(kept[i]["n"], last - static_cast<int>(kept.size() - 1 - i)) << "message " << i;
    }
}

TEST(MessageQueue, UnreadMessagesAreBoundedByCountDroppingTheOldest) {
    auto [sender, receiver] = make_message_queue();
    constexpr int sent = 100'000;
    // Sending succeeds even when the queue is full, because room is made by dropping the oldest
    // message. A send that waited for room would hang here, as the same thread reads only later.
    for (int n = 0; n < sent; ++n) ASSERT_TRUE(sender.send_line(write_json(Json{{"n", n}})));
    auto kept = drain(receiver);
    // The exact count needs this limit to be reached before the one on bytes, hence the tiny
    // messages.
    EXPECT_EQ(kept.size(), MessageQueueLimits{}.messages);
    expect_newest_in_order(kept, sent - 1);
    // Room again for what comes next.
    EXPECT_TRUE(sender.send_line(write_json(Json{{"n", sent}})));
    EXPECT_EQ(drain(receiver).size(), 1u);
}

TEST(MessageQueue, UnreadMessagesAreBoundedByTheirLinesBytes) {
    // Four times the budget in tagged lines of 64 KiB that nobody reads.
    const std::size_t budget = MessageQueueLimits{}.line_bytes;
    std::string filler(64 * 1024, 'x');
    std::string stream;
    // The tag and the number come on top of the filler, so the stream slightly exceeds four
    // budgets.
    int lines = static_cast<int>(4 * budget / filler.size());
    for (int n = 0; n < lines; ++n) stream += tagged("\"n\":" + std::to_string(n) + ",\"text\":\"" + filler + "\"") + "\n";
    auto kept = read_all({stream});
    std::size_t bytes = 0;
    // Only the filler is counted, a little less than the full lines, so the upper bound holds if
    // the queue keeps to its budget.
    for (const Json& message : kept) bytes += message["text"].get<std::string>().size();
    EXPECT_LE(bytes, budget);
    // Guards against dropping far more than needed, such as emptying the queue whenever it is
    // full.
    EXPECT_GT(bytes, budget / 2);
    expect_newest_in_order(kept, lines - 1);
}

TEST(MessageQueue, ALineLongerThanTheWholeBudgetIsStillDelivered) {
    // Three times the budget, so dropping older messages can never make it fit. The newest message
    // is kept all the same, and the queue may then exceed its budget by that one line.
    std::string huge(MessageQueueLimits{}.line_bytes * 3, 'y');
    auto kept = read_all({tagged(R"("n":1)") + "\n" + tagged(R"("n":2,"text":")" + huge + "\"") + "\n"});
    ASSERT_EQ(kept.size(), 1u);  // the line before it no longer fits beside it
    EXPECT_EQ(kept.back()["n"], 2);
    EXPECT_EQ(kept.back()["text"].get<std::string>().size(), huge.size());
}

}  // namespace
}  // namespace kestrelon
