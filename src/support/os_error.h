#pragma once
// Operating-system errors read as the system's message followed by " (os error N)".

#include "support/result.h"

namespace kestrelon {

// errno on POSIX, a GetLastError() code on Windows.
Error os_error(int code);

// The calling thread's last error (errno / GetLastError()).
Error last_os_error();

}  // namespace kestrelon
