#pragma once
// The message a later launch hands the running instance on Windows, apart from the pipe
// that carries it, so it builds (and is fuzzed) anywhere. On the wire: a 4-byte length in
// the sender's byte order (little-endian on every Windows), 1 to 64 KiB, then that many
// bytes of UTF-8 JSON, {"args": [the argument vector], "cwd": the working directory}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelon::platform::win32 {

inline constexpr std::uint32_t max_hand_over_bytes = 64 * 1024;
// A later launch's whole hand-over (finding a free pipe instance, writing, the
// acknowledgement) ends within this.
inline constexpr int hand_over_wait_milliseconds = 30000;

struct HandOver {
    std::vector<std::string> arguments;
    std::string working_directory;
};

// The JSON payload for the length to precede; invalid UTF-8 is replaced, never thrown.
std::string encode_hand_over(const std::vector<std::string>& arguments, const std::string& working_directory);

// Whether a received length announces a payload worth reading.
constexpr bool acceptable_hand_over_length(std::uint32_t length) { return length > 0 && length <= max_hand_over_bytes; }

// The payload's argument vector (at least one string) and folder; none for anything else.
std::optional<HandOver> decode_hand_over(std::string_view payload);

}  // namespace kestrelon::platform::win32
