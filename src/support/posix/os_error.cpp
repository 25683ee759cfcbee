#include "support/os_error.h"

#include <string>

#include <cerrno>
#include <cstring>

namespace kestrelon {

Error os_error(int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return Error{std::string(message) + " (os error " + std::to_string(code) + ")"};
}

Error last_os_error() { return os_error(errno); }

}  // namespace kestrelon
