/*
 * Turns errno codes into Error texts through a 320-byte stack buffer, cutting longer text.
 */
#include "support/os_error.h"

#include <cerrno>

#include "support/posix/os_error_text.h"

namespace kestrelon {

Error os_error(int code) {
    char text[320];
    write_os_error_text(code, text, sizeof text);
    return Error{text};
}

Error last_os_error() { return os_error(errno); }

}  // namespace kestrelon
