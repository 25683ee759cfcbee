/*
 * Fills a buffer from the system's preferred random generator, in pieces because its length
 * parameter is a ULONG; size 0 succeeds without a call.
 */
#include "support/random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <limits>

namespace kestrelon {

Result<> fill_random(unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        ULONG chunk = size > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max() : static_cast<ULONG>(size);
        NTSTATUS status = BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Failing NTSTATUS values are negative. Pieces filled before a failure stay in the buffer.
        if (status < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "BCryptGenRandom failed (NTSTATUS 0x%08lX)", static_cast<unsigned long>(status));
            return fail(text);
        }
        bytes += chunk;
        size -= chunk;
    }
    return {};
}

}  // namespace kestrelon
