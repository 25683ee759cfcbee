#pragma once
// The message a later launch hands the running instance, the same for both single-instance
// facilities: a 4-byte big-endian length of 1 to 64 KiB, then that many bytes of UTF-8
// JSON {"args":[the argument vector],"cwd":"the working directory"}, answered by one
// acknowledgement byte. Reading it is hand_over_message.h.
//
// This half needs no C++ runtime: the Linux launcher writes the message with it before
// any is loaded. No allocation, no exceptions, no library calls but the C library's.

#include <cstddef>

namespace kestrelon::platform {

// The largest message, length prefix excluded.
inline constexpr std::size_t max_hand_over_bytes = 64 * 1024;
inline constexpr std::size_t hand_over_length_bytes = 4;
inline constexpr std::size_t max_hand_over_frame_bytes = hand_over_length_bytes + max_hand_over_bytes;
inline constexpr char hand_over_ack = 1;
// A later launch's whole hand-over (reaching the running instance, sending, and its
// acknowledgement) ends within this. The running instance may be inside its startup,
// which keeps its loop busy for up to 18 seconds before it reads the message.
inline constexpr int hand_over_wait_milliseconds = 30000;
// The running instance gives each peer this long for its whole message.
inline constexpr int hand_over_read_milliseconds = 2000;

// What a later launch ends with when it cannot hand over: its message would be over
// 64 KiB, or the running instance did not acknowledge it within the 30 s.
inline constexpr char hand_over_too_long[] = "the launch arguments are too long to hand over";
inline constexpr char hand_over_unanswered[] = "the running instance did not accept the launch";

// Writes one framed message into the caller's buffer, an argument at a time.
class HandOverWriter {
public:
    // What becomes of bytes that are not UTF-8: the message is refused, or each byte
    // that starts no valid sequence is written as U+FFFD.
    enum class NotUtf8 { refuse, replace };

    // At most `capacity` bytes of `buffer` are used; max_hand_over_frame_bytes always suffice.
    HandOverWriter(char* buffer, std::size_t capacity, NotUtf8 not_utf8);

    void add_argument(const char* text, std::size_t length);
    // Ends the message with the working directory and returns the frame's size, or 0 when
    // it was refused: too_long() tells a message over 64 KiB from one that was not UTF-8.
    std::size_t finish(const char* directory, std::size_t length);
    bool too_long() const { return too_long_; }

private:
    void put(const char* bytes, std::size_t length);
    void put_string(const char* text, std::size_t length);

    char* buffer_;
    std::size_t capacity_;
    NotUtf8 not_utf8_;
    std::size_t size_ = hand_over_length_bytes;
    std::size_t arguments_ = 0;
    bool too_long_ = false;
    bool refused_ = false;
};

}  // namespace kestrelon::platform
