// The hand-over message both single-instance facilities send and read: the writer (in
// both of its modes: the facilities replace bytes that are not UTF-8, the Linux
// launcher refuses them) and the incremental decoder, which must agree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hand_over_message.h"

namespace kestrelon::platform {
namespace {

using State = HandOverDecoder::State;

std::string frame(std::uint32_t size, const std::string& payload) {
    return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + payload;
}

std::string whole(const std::string& payload) { return frame(static_cast<std::uint32_t>(payload.size()), payload); }

// What the launcher writes, through the writer alone: the frame, or "" when refused.
std::string strict_frame(const std::vector<std::string>& arguments, const std::string& directory) {
    std::string buffer(max_hand_over_frame_bytes, '\0');
    HandOverWriter writer(buffer.data(), buffer.size(), HandOverWriter::NotUtf8::refuse);
    for (const std::string& argument : arguments) writer.add_argument(argument.data(), argument.size());
    buffer.resize(writer.finish(directory.data(), directory.size()));
    return buffer;
}

HandOverDecoder decode(const std::string& bytes) {
    HandOverDecoder decoder;
    decoder.feed(bytes);
    decoder.end_of_input();
    return decoder;
}

TEST(HandOverMessage, BothWritersAreReadBackUnchanged) {
    const std::vector<std::vector<std::string>> cases = {
        {"/opt/kestrelon/kestrelon", "kestrelon://install/demo-1.0"},
        {},
        {"k", "", "\"quoted\" and \\back\\slashed", "tab\tnew\nline\r\x01\x1f\x7f"},
        {"k", "控制台 «ünïcode» ✓ 😀", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xee\x80\x80"},  // edges of the ranges
        {"k", std::string(max_hand_over_bytes - 40, 'a')},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        auto facility = encode_hand_over(arguments, "C:\\Users\\ü");
        ASSERT_TRUE(facility) << facility.error().text;
        for (const std::string& bytes : {*facility, strict_frame(arguments, "C:\\Users\\ü")}) {
            HandOverDecoder decoder = decode(bytes);
            ASSERT_EQ(decoder.state(), State::complete);
            EXPECT_EQ(decoder.message().arguments, arguments);
            EXPECT_EQ(decoder.message().working_directory, "C:\\Users\\ü");
        }
    }
}

TEST(HandOverMessage, BytesThatAreNotUtf8AreReplacedOrRefused) {
    const struct {
        std::string argument;
        std::string replaced;
    } cases[] = {
        {"\xff", "\xef\xbf\xbd"},
        {"a\x80z", "a\xef\xbf\xbdz"},
        {"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},             // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},             // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argument));
        EXPECT_EQ(strict_frame({"k", c.argument}, "/"), "") << "the launcher sent it";
        EXPECT_EQ(strict_frame({"k"}, c.argument), "") << "the launcher sent the folder";
        auto replaced = encode_hand_over({"k", c.argument}, "/");
        ASSERT_TRUE(replaced);
        HandOverDecoder decoder = decode(*replaced);
        ASSERT_EQ(decoder.state(), State::complete);
        EXPECT_EQ(decoder.message().arguments[1], c.replaced);
    }
}

// The 64 KiB bound is the same for writing and for reading.
TEST(HandOverMessage, SixtyFourKibibytesAndNotOneMore) {
    const std::string frame_overhead = R"({"args":[""],"cwd":""})";
    std::string largest(max_hand_over_bytes - frame_overhead.size(), 'a');
    auto written = encode_hand_over({largest}, "");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), max_hand_over_frame_bytes);
    EXPECT_EQ(decode(*written).state(), State::complete);

    auto over = encode_hand_over({largest + "a"}, "");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text, "the launch arguments are too long to hand over");
    std::string buffer(max_hand_over_frame_bytes, '\0');
    HandOverWriter writer(buffer.data(), buffer.size(), HandOverWriter::NotUtf8::refuse);
    writer.add_argument(largest.data(), largest.size());
    writer.add_argument("a", 1);
    EXPECT_EQ(writer.finish("", 0), 0u);
    EXPECT_TRUE(writer.too_long());
    // A replaced byte grows to three: the bound applies to what is written.
    auto grown = encode_hand_over({std::string(max_hand_over_bytes / 3, '\xff')}, "");
    ASSERT_FALSE(grown);
}

// The decoder as a reader that never blocks sees it: however the bytes are cut, it
// decides at the same byte, takes nothing past the message, and holds the same values.
TEST(HandOverMessage, TheDecoderDecidesAtTheSameByteHoweverTheInputIsCut) {
    const std::string valid = R"({"args":["kestrelon","控制台 ✓"],"cwd":"/home/u"})";
    struct Case {
        std::string bytes;
        State end;
        std::size_t decided_at;  // bytes taken when it stopped reading; 0: never decided
    };
    const Case cases[] = {
        {frame(valid.size(), valid) + "trailing", State::complete, 4 + valid.size()},
        {frame(0, ""), State::refused, 4},
        {frame(max_hand_over_bytes + 1, "{"), State::refused, 4},
        {frame(valid.size() + 5, valid), State::refused, 0},  // cut short
        {frame(7, "{\"a\":1}"), State::refused, 11},           // valid JSON, wrong shape
        {frame(4, "\xff\xfe{}"), State::refused, 8},           // not UTF-8
        {whole(R"({"args":[1],"cwd":""})"), State::refused, 25},
        {whole(R"({"args":"a","cwd":"/"})"), State::refused, 26},
        {whole(R"({"args":[],"cwd":"/"})"), State::complete, 25},  // nothing to ask: taken
        {std::string("\0\0", 2), State::refused, 0},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, c.bytes.size()}) {
            SCOPED_TRACE(::testing::PrintToString(c.bytes) + " in pieces of " + std::to_string(piece));
            HandOverDecoder decoder;
            std::size_t taken = 0;
            for (std::size_t at = 0; at < c.bytes.size() && decoder.state() == State::reading; at += piece) {
                taken += decoder.feed(std::string_view(c.bytes).substr(at, piece));
            }
            bool decided = decoder.state() != State::reading;
            if (!decided) decoder.end_of_input();
            EXPECT_EQ(decoder.state(), c.end);
            EXPECT_EQ(decided ? taken : 0, c.decided_at);
            if (c.end == State::complete && c.decided_at == 4 + valid.size()) {
                EXPECT_EQ(decoder.message().arguments, (std::vector<std::string>{"kestrelon", "控制台 ✓"}));
                EXPECT_EQ(decoder.message().working_directory, "/home/u");
            }
        }
    }
}

// A reader that reads no more than wanted() (the Windows pipe server does) reads the
// message to its last byte and never past it.
TEST(HandOverMessage, WantedIsWhatTheMessageStillNeeds) {
    const std::string payload = R"({"args":["k"],"cwd":"/"})";
    const std::string bytes = frame(payload.size(), payload) + "next";
    HandOverDecoder decoder;
    EXPECT_EQ(decoder.wanted(), 4u);
    EXPECT_EQ(decoder.feed(bytes.substr(0, 3)), 3u);
    EXPECT_EQ(decoder.wanted(), 1u);
    EXPECT_EQ(decoder.feed(bytes.substr(3, 1)), 1u);
    EXPECT_EQ(decoder.wanted(), payload.size());
    std::size_t at = 4;
    while (decoder.wanted() > 0) {
        std::size_t read = std::min<std::size_t>(decoder.wanted(), 5);
        EXPECT_EQ(decoder.feed(std::string_view(bytes).substr(at, read)), read);
        at += read;
    }
    EXPECT_EQ(at, 4 + payload.size());
    EXPECT_EQ(decoder.state(), State::complete);
}

}  // namespace
}  // namespace kestrelon::platform
