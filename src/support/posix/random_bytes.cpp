/*
 * Fills a caller's buffer from getrandom, which may deliver less than asked, until it is full or
 * an error other than EINTR occurs.
 */
#include "support/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "support/os_error.h"

namespace kestrelon {

Result<> fill_random(unsigned char* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace kestrelon
