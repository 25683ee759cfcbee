#pragma once
// One hand-over message as its bytes arrive, in reads of any size: a 4-byte big-endian
// length of 1 to 64 KiB, then that many bytes of UTF-8 JSON {"args":[strings],
// "cwd":string}. It decides as soon as it can: a length out of bounds is refused when
// its fourth byte arrives, the message when its last one does. Bytes past the message
// are never taken.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

struct Handover {
    std::vector<std::string> arguments;
    std::filesystem::path directory;
};

// The payload after the length: anything malformed or not UTF-8 is refused.
Result<Handover> decode_handover_payload(std::string_view payload);

class HandoverDecoder {
public:
    enum class State { reading, complete, refused };

    // Takes what the message still needs of `bytes`; returns how many bytes it took.
    std::size_t feed(std::string_view bytes);
    // The sender stopped sending: a message not yet complete is refused.
    void end_of_input();

    State state() const { return state_; }
    // The message, once complete.
    Handover& message() { return message_; }

private:
    State state_ = State::reading;
    unsigned char prefix_[4] = {};
    std::size_t prefix_size_ = 0;
    std::uint32_t expected_ = 0;
    std::string payload_;
    Handover message_;
};

}  // namespace kestrelon::platform
