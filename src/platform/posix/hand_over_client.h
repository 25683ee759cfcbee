#pragma once
// The later launch's side of the hand-over. The quick way out: when an instance is
// already listening, hand the arguments over and end, before GTK, WebKit or the C++
// runtime is loaded. Anything out of the ordinary (no listener yet, one that takes no
// connections now or is not this user's, arguments that are not UTF-8, a folder that is
// not private) is left to the full single-instance facility, which knows every case and
// sends through the same bounded transport.
//
// No allocation, no exceptions, no C++ runtime: the launcher is linked without it.

#include <sys/un.h>

#include <cstddef>

#include "platform/hand_over_frame.h"

namespace kestrelon::platform {

// Where the running instance listens: "<name>.sock" (and its lock "<name>.lock") in the
// private runtime folder.
inline constexpr char single_instance_name[] = "com.kestrelon.desktop";

enum class QuickHandover {
    handed_over,  // acknowledged by the running instance
    refused,      // sent, but not acknowledged in time: the launch may or may not have been seen
    not_taken,    // nothing sent; the full facility decides
};

// Uses the private runtime folder (see private_runtime_dir) and the current folder.
QuickHandover try_quick_handover(int argc, const char* const* argv);

// The same with the socket's folder and the working directory given, and the whole
// hand-over bounded by `wait_milliseconds`.
QuickHandover quick_handover_to(const char* folder, const char* name, int argc, const char* const* argv,
                                const char* working_directory, int wait_milliseconds = hand_over_wait_milliseconds);

enum class HandoverAttempt {
    acknowledged,  // the running instance took the message
    unanswered,    // sent (perhaps in part) but not acknowledged by the deadline
    busy,          // the listener takes no connections now (its backlog is full)
    unreachable,   // nobody listens there; `error` says why
    foreign,       // the listener is another user's: nothing was sent
};

struct HandoverOutcome {
    HandoverAttempt attempt;
    int error = 0;  // errno, for `unreachable`
};

// One attempt to hand `frame` to the instance listening at `address`, everything done
// by `deadline` (monotonic_milliseconds). Nothing is sent before the listener's uid is
// known to be this user's.
HandoverOutcome send_handover(const sockaddr_un& address, const char* frame, std::size_t size, long long deadline);

// Milliseconds on the monotonic clock.
long long monotonic_milliseconds();

// Sends all of `data` on a socket by `deadline` (no SIGPIPE); false when the peer is
// gone or the time is up.
bool send_by(int fd, const char* data, std::size_t size, long long deadline);

// Whether another process may hold the running instance's claim, as a "--quit" that
// reached nobody must know: false when where launches meet is missing or unusable (nobody
// can be reached there) or its lock is free, true only when the lock is held. Creates
// nothing and leaves the lock as it was.
bool claim_may_be_held();

// Whether `folder` is a real directory (no link) of this user with mode 0700.
bool is_private_folder(const char* folder);

// $XDG_RUNTIME_DIR when it is set, absolute and a private folder; null otherwise, and
// the fallback /tmp/kestrelon-<uid> applies.
const char* private_runtime_dir();

}  // namespace kestrelon::platform
