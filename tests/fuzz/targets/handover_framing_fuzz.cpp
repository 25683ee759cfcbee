// The single-instance decoder's framing as the running instance's non-blocking reader
// drives it: one hand-over cut into reads of varying size.
//
// The input is a cut plan and a stream: the first byte says how many plan bytes follow
// (1 to 16), each giving the size of one read (1 to 96 bytes, or 255 for "all that is
// left"), used in turn until the stream is fed. Checked against a plain decoder
// (reference_handover.h) and the stream's own framing: the decoder takes exactly the
// bytes up to its decision and none after; it decides at the byte where the answer is
// known (the fourth for a length out of bounds, the message's last otherwise) and not a
// byte earlier; an unfinished stream is refused once its input ends; it accepts exactly
// what the reference accepts, with the same values; and every cut gives the same
// outcome as one read of the whole stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/posix/handover_decoder.h"
#include "reference_handover.h"

using kestrelon::platform::HandoverDecoder;
using State = HandoverDecoder::State;

namespace {

constexpr std::size_t max_bytes = 64 * 1024;

// Where the stream's framing lets a decoder decide: the number of bytes it must have
// read, or none when the stream ends first.
std::optional<std::size_t> decision_point(std::string_view stream) {
    if (stream.size() < 4) return std::nullopt;
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(stream[i]);
    if (size == 0 || size > max_bytes) return 4;
    if (stream.size() < 4 + size) return std::nullopt;
    return 4 + size;
}

struct Outcome {
    State state;
    std::size_t taken;
};

Outcome feed_in_reads(HandoverDecoder& decoder, std::string_view stream, std::string_view plan) {
    auto decided_at = decision_point(stream);
    std::size_t fed = 0, taken = 0, turn = 0;
    while (fed < stream.size()) {
        unsigned char step = plan.empty() ? 255 : static_cast<unsigned char>(plan[turn++ % plan.size()]);
        std::size_t size = step == 255 ? stream.size() - fed : std::min<std::size_t>(step % 96 + 1, stream.size() - fed);
        bool was_reading = decoder.state() == State::reading;
        std::size_t took = decoder.feed(stream.substr(fed, size));
        FUZZ_CHECK(took <= size, "took more than it was given");
        FUZZ_CHECK(was_reading || took == 0, "took bytes after deciding");
        fed += size;
        taken += took;
        // What the framing says at this point, whatever the cut.
        bool decidable = decided_at && fed >= *decided_at;
        FUZZ_CHECK((decoder.state() != State::reading) == decidable,
                   "state " + std::to_string(static_cast<int>(decoder.state())) + " after " + std::to_string(fed) +
                       " bytes of " + fuzz::show(stream));
        FUZZ_CHECK(taken == (decidable ? *decided_at : fed), "took " + std::to_string(taken) + " of " +
                                                                 std::to_string(fed) + ": " + fuzz::show(stream));
    }
    if (decoder.state() == State::reading) {
        decoder.end_of_input();
        FUZZ_CHECK(decoder.state() == State::refused, "an unfinished message was not refused at the end");
    }
    return {decoder.state(), taken};
}

void check(std::string_view stream, std::string_view plan) {
    HandoverDecoder cut;
    Outcome outcome = feed_in_reads(cut, stream, plan);
    HandoverDecoder whole;
    Outcome at_once = feed_in_reads(whole, stream, {});
    FUZZ_CHECK(outcome.state == at_once.state && outcome.taken == at_once.taken,
               "the cut changed the outcome: " + fuzz::show(stream));

    auto expected = fuzz::reference_decode(stream);
    FUZZ_CHECK((outcome.state == State::complete) == expected.has_value(),
               std::string(outcome.state == State::complete ? "accepted: " : "refused: ") + fuzz::show(stream));
    if (expected) {
        FUZZ_CHECK(cut.message().arguments == expected->arguments &&
                       cut.message().directory.string() == expected->directory,
                   "decoded differently: " + fuzz::show(stream));
    }
}

std::string frame(std::size_t declared, const std::string& payload) {
    std::string out = {static_cast<char>(declared >> 24), static_cast<char>(declared >> 16),
                       static_cast<char>(declared >> 8), static_cast<char>(declared)};
    return out + payload;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The size bound at its edge, in small and large reads: 64 KiB is taken, one more
    // byte is refused at the length.
    std::string json = R"({"args":["/opt/kestrelon/kestrelon","--check-update"],"cwd":"/"})";
    std::string largest = json + std::string(max_bytes - json.size(), ' ');
    for (std::string_view plan : {std::string_view("\x07"), std::string_view("\x5f\x00\x12"), std::string_view()}) {
        check(frame(largest.size(), largest), plan);
        check(frame(largest.size() + 1, largest + " "), plan);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    std::size_t plan_size = std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16 + 1, input.size() - 1);
    check(input.substr(1 + plan_size), input.substr(1, plan_size));
    return 0;
}
