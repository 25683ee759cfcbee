#pragma once
// The text of a system error, "<the system's message> (os error N)", written into a buffer
// of the caller's: the one form of os_error() (support/os_error.h) and the Linux
// launcher's, which runs before any C++ runtime is loaded.

#include <cstddef>

namespace kestrelon {

// NUL-terminated, cut to `size` bytes.
void write_os_error_text(int code, char* out, std::size_t size);

}  // namespace kestrelon
