#pragma once
// What a later launch and the running instance agree on: where the running instance
// listens, and the frame of a hand-over (a 4-byte big-endian length, then a JSON object
// {"args":[...],"cwd":"..."}), answered by one acknowledgement byte.
//
// Plain constants only: the launcher includes this before the C++ runtime is loaded.

#include <cstddef>

namespace kestrelon::platform {

inline constexpr char single_instance_name[] = "com.kestrelon.desktop";
inline constexpr char handover_ack = 1;
// The largest hand-over message accepted, in bytes, length prefix excluded.
inline constexpr std::size_t max_handover_bytes = 64 * 1024;
// A later launch's whole hand-over (reaching the running instance, sending, and its
// acknowledgement) ends within this. The running instance may be inside its startup,
// which keeps its loop busy for up to 18 seconds before it reads the message.
inline constexpr int handover_wait_milliseconds = 30000;
// The running instance gives each peer this long for its whole message.
inline constexpr int handover_read_milliseconds = 2000;

}  // namespace kestrelon::platform
