#include "support/posix/os_error_text.h"

#include <cstdio>
#include <cstring>

namespace kestrelon {

void write_os_error_text(int code, char* out, std::size_t size) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::snprintf(out, size, "%s (os error %d)", message, code);
}

}  // namespace kestrelon
