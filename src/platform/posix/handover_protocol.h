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
// The running instance may be inside its startup, which keeps the loop busy for up to
// 18 seconds before it reads the message.
inline constexpr int handover_answer_wait_seconds = 30;

}  // namespace kestrelon::platform
