#pragma once
// The hand-over message of hand_over_frame.h as the facilities' C++ code makes and reads
// it: the whole frame for an argument vector, and a decoder that takes the frame's bytes
// as they arrive, in reads of any size.
//
// An empty "args" is taken: the running instance reads element 1 and nothing else, so a
// launch that carries no argument vector (a program may exec the shell with none) is a
// launch with nothing to ask, as one with only element 0 is, and the window comes forward.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hand_over_frame.h"
#include "support/result.h"

namespace kestrelon::platform {

struct HandOver {
    std::vector<std::string> arguments;
    std::string working_directory;  // UTF-8
};

// The framed message, bytes that are not UTF-8 replaced; fails with hand_over_too_long
// when it would be over 64 KiB.
Result<std::string> encode_hand_over(const std::vector<std::string>& arguments, std::string_view working_directory);

// One message as its bytes arrive. It decides as soon as it can: a length out of bounds
// is refused when its fourth byte arrives, the message when its last one does; anything
// malformed or not UTF-8 is refused. Bytes past the message are never taken.
class HandOverDecoder {
public:
    enum class State { reading, complete, refused };

    // Takes what the message still needs of `bytes`; returns how many bytes it took.
    std::size_t feed(std::string_view bytes);
    // The sender stopped sending: a message not yet complete is refused.
    void end_of_input();
    // How many more bytes the message needs at least: a reader that reads no more than
    // this never takes bytes past it. 0 once decided.
    std::size_t wanted() const;

    State state() const { return state_; }
    // The message, once complete.
    HandOver& message() { return message_; }

private:
    State state_ = State::reading;
    unsigned char prefix_[hand_over_length_bytes] = {};
    std::size_t prefix_size_ = 0;
    std::uint32_t expected_ = 0;
    std::string payload_;
    HandOver message_;
};

}  // namespace kestrelon::platform
