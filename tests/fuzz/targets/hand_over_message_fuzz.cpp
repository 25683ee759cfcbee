// The hand-over message both single-instance facilities read and write, without a
// socket or a pipe: the decoder as their non-blocking readers drive it, one message cut
// into reads of varying size, and the writer in both of its modes.
//
// The input is a cut plan and a stream: the first byte says how many plan bytes follow
// (1 to 16), each giving the size of one read (1 to 96 bytes, or 255 for "all that is
// left"), used in turn until the stream is fed. Checked against a plain decoder
// (reference_handover.h) and the stream's own framing: the decoder takes exactly the
// bytes up to its decision and none after; it decides at the byte where the answer is
// known (the fourth for a length out of bounds, the message's last otherwise) and not a
// byte earlier; wanted() never asks for a byte past that point; an unfinished stream is
// refused once its input ends; it accepts exactly what the reference accepts, with the
// same values; and every cut gives the same outcome as one read of the whole stream.
//
// The same stream, cut at NUL bytes into a working folder and arguments, is what a
// sender might hold: the facilities' encoding of it is always read back, as valid UTF-8,
// and unchanged when every piece was UTF-8; the launcher's strict writing gives the same
// bytes or, for anything not UTF-8, nothing at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/hand_over_message.h"
#include "reference_handover.h"
#include "reference_utf8.h"

using kestrelon::platform::HandOverDecoder;
using kestrelon::platform::HandOverWriter;
using State = HandOverDecoder::State;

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

Outcome feed_in_reads(HandOverDecoder& decoder, std::string_view stream, std::string_view plan) {
    auto decided_at = decision_point(stream);
    std::size_t fed = 0, taken = 0, turn = 0;
    while (fed < stream.size()) {
        unsigned char step = plan.empty() ? 255 : static_cast<unsigned char>(plan[turn++ % plan.size()]);
        std::size_t size = step == 255 ? stream.size() - fed : std::min<std::size_t>(step % 96 + 1, stream.size() - fed);
        bool was_reading = decoder.state() == State::reading;
        if (was_reading && decided_at) {
            FUZZ_CHECK(decoder.wanted() >= 1 && taken + decoder.wanted() <= *decided_at,
                       "wanted " + std::to_string(decoder.wanted()) + " after " + std::to_string(taken));
        }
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
    FUZZ_CHECK(decoder.wanted() == 0, "wants more after deciding");
    return {decoder.state(), taken};
}

void check_decoding(std::string_view stream, std::string_view plan) {
    HandOverDecoder cut;
    Outcome outcome = feed_in_reads(cut, stream, plan);
    HandOverDecoder whole;
    Outcome at_once = feed_in_reads(whole, stream, {});
    FUZZ_CHECK(outcome.state == at_once.state && outcome.taken == at_once.taken,
               "the cut changed the outcome: " + fuzz::show(stream));

    auto expected = fuzz::reference_decode(stream);
    FUZZ_CHECK((outcome.state == State::complete) == expected.has_value(),
               std::string(outcome.state == State::complete ? "accepted: " : "refused: ") + fuzz::show(stream));
    if (expected) {
        FUZZ_CHECK(cut.message().arguments == expected->arguments &&
                       cut.message().working_directory == expected->directory,
                   "decoded differently: " + fuzz::show(stream));
    }
}

std::optional<fuzz::Delivery> read_back(std::string_view frame) {
    HandOverDecoder decoder;
    decoder.feed(frame);
    decoder.end_of_input();
    if (decoder.state() != State::complete) return std::nullopt;
    return fuzz::Delivery{decoder.message().arguments, decoder.message().working_directory};
}

void check_encoding(const std::vector<std::string>& arguments, const std::string& folder) {
    bool all_valid = fuzz::reference_utf8(folder);
    std::size_t raw = folder.size();
    for (const auto& argument : arguments) {
        all_valid = all_valid && fuzz::reference_utf8(argument);
        raw += argument.size();
    }

    auto encoded = kestrelon::platform::encode_hand_over(arguments, folder);
    if (!encoded) {
        // Only the size bound refuses: a byte is written as six at most (\u00XX).
        FUZZ_CHECK(raw * 6 + arguments.size() * 3 + 21 > kestrelon::platform::max_hand_over_bytes,
                   encoded.error().text);
    } else {
        FUZZ_CHECK(fuzz::reference_utf8(std::string_view(*encoded).substr(4)), fuzz::show(*encoded));
        auto back = read_back(*encoded);
        FUZZ_CHECK(back && back->arguments.size() == arguments.size(), "not read back: " + fuzz::show(*encoded));
        if (all_valid) {
            FUZZ_CHECK(back->arguments == arguments && back->directory == folder, "changed: " + fuzz::show(*encoded));
        }
    }

    std::string buffer(kestrelon::platform::max_hand_over_frame_bytes, '\0');
    HandOverWriter writer(buffer.data(), buffer.size(), HandOverWriter::NotUtf8::refuse);
    for (const auto& argument : arguments) writer.add_argument(argument.data(), argument.size());
    std::size_t size = writer.finish(folder.data(), folder.size());
    if (!all_valid) {
        FUZZ_CHECK(size == 0 && !writer.too_long(), "the strict writer took bytes that are not UTF-8");
        return;
    }
    // With nothing to replace, both ways write the same bytes.
    FUZZ_CHECK(encoded ? std::string_view(buffer.data(), size) == *encoded : size == 0 && writer.too_long(),
               "the two writers disagree: " + fuzz::show(std::string_view(buffer.data(), size)));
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
        check_decoding(frame(largest.size(), largest), plan);
        check_decoding(frame(largest.size() + 1, largest + " "), plan);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    std::size_t plan_size = std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16 + 1, input.size() - 1);
    check_decoding(input.substr(1 + plan_size), input.substr(1, plan_size));

    // The whole input as what a sender might hold: the folder, then arguments, at NULs.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos; start = end + 1)
        parts.emplace_back(input.substr(start, end - start));
    parts.emplace_back(input.substr(start));
    std::string folder = parts.front();
    parts.erase(parts.begin());
    check_encoding(parts, folder);
    return 0;
}
