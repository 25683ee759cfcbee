#pragma once
// Whether the process serving the other end of a client's named pipe runs as a given
// user. A later launch asks this before it sends its argument vector and working folder,
// since any user can create a pipe under the name it looks for.

#include <windows.h>

#include <string>

#include "support/result.h"

namespace kestrelon::platform::win32 {

// The calling process's token user, as a SID in a buffer of its own.
Result<std::string> process_user_sid(HANDLE process);

// Whether `pipe` (a client's handle) is served by a process whose token user is `user`;
// an error (the step's system error) when the server's user cannot be read, which a
// caller must take as a refusal too.
Result<bool> pipe_served_by(HANDLE pipe, PSID user);

// The two SIDs name the same user (an invalid or missing one never does).
bool same_user(PSID a, PSID b);

}  // namespace kestrelon::platform::win32
