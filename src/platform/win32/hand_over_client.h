#pragma once
// A later launch's side of the Windows hand-over: one attempt to write the framed message
// into the running instance's pipe and read its acknowledgement, everything by one
// deadline, after checking that the pipe's server runs as this user.

#include <windows.h>

#include <string>

#include "support/result.h"

namespace kestrelon::platform::win32 {

enum class HandOverAttempt {
    acknowledged,  // the running instance took the message
    unanswered,    // sent (perhaps in part) but not acknowledged by the deadline
    unreachable,   // no pipe instance could be opened now
    foreign,       // the server is not, or cannot be shown to be, this user's: nothing was sent
};

struct HandOverOutcome {
    HandOverAttempt attempt;
    Error refusal{""};  // why, for `foreign`
};

// `deadline` is on GetTickCount64's clock; `user` the SID the pipe's server must run as.
HandOverOutcome send_hand_over(const std::wstring& pipe_name, PSID user, const std::string& frame, ULONGLONG deadline);

// Milliseconds left until `deadline` on GetTickCount64's clock, 0 once it has passed.
DWORD milliseconds_until(ULONGLONG deadline);

}  // namespace kestrelon::platform::win32
