// What the engine output reader allocates: lines that are no message cost nothing but
// the look (when they arrive whole in one read), and a message costs about its line.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "alloc/allocation_count.h"
#include "engine/engine_channel.h"

namespace kestrelon {
namespace {

// The whole stream in one read, then its end.
class OneRead : public platform::PipeReader {
public:
    explicit OneRead(std::string_view bytes) : bytes_(bytes) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        std::size_t n = std::min(bytes_.size(), buffer.size());
        std::copy_n(bytes_.data(), n, buffer.data());
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
};

// Allocations on this thread while the reader reads `stream` to its end.
std::size_t allocations_reading(const std::string& stream, MessageSender sender) {
    auto pipe = std::make_unique<OneRead>(stream);
    const std::size_t before = testing::allocations_made;
    engine_output_reader(std::move(pipe), std::move(sender));
    return testing::allocations_made - before;
}

TEST(EngineReaderAllocations, LinesThatAreNoMessageAllocateNothing) {
    // Chatter, JSON that is no message (wrong tag, other types, nested tags) and text
    // that only starts like a message; 40 lines, under one read buffer.
    const std::string lines[] = {
        "engine: listening on 127.0.0.1:5173",
        R"({"protocol":"kestrelon.desktop/v2","kind":"reply","id":1,"ok":true,"text":"a string well past the short-string size"})",
        R"({"kind":"event","detail":{"protocol":"kestrelon.desktop/v1"},"list":[1,2.5e3,true,null,"x"]})",
        R"({"protocol":"kestrelon.desktop/v1","kind":"reply","id":1,"ok":tru})",
        R"({"protocol":"kestrelon.desktop/v1","text":"\ud800"})",
        "{\"protocol\":\"kestrelon.desktop/v1\",\"text\":\"\xC3\x28\"}",
        R"([{"protocol":"kestrelon.desktop/v1"}])",
        R"({"protocol":"kestrelon.desktop/v1","n":1e999})",
    };
    std::string stream;
    for (int round = 0; round < 5; ++round) {
        for (const auto& line : lines) stream += line + "\n";
    }
    ASSERT_LT(stream.size(), 8192u);
    auto [sender, receiver] = make_message_queue();
    EXPECT_EQ(allocations_reading(stream, std::move(sender)), 0u);
    auto next = receiver.receive_until(std::chrono::steady_clock::now());
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text, "channel is empty and sending half is closed");
}

TEST(EngineReaderAllocations, AMessageCostsItsLineAndIsParsedOnlyWhenTaken) {
    const std::string line = R"({"protocol":"kestrelon.desktop/v1","kind":"progress","text":"a string well past the short-string size"})";
    constexpr std::size_t lines = 400;  // over several reads, and no more than the queue keeps
    std::string stream;
    for (std::size_t n = 0; n < lines; ++n) stream += line + "\n";
    auto [sender, receiver] = make_message_queue();
    // One for each line's copy; the queue's blocks (one per 16 lines) and the reader's
    // batch of one read's messages come on top.
    EXPECT_LE(allocations_reading(stream, std::move(sender)), lines + lines / 16 + 16);
    auto first = receiver.receive_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ((*first)["kind"], "progress");
}

}  // namespace
}  // namespace kestrelon
