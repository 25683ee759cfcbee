/*
 * Writes a whole buffer to a file and syncs it to disk before reporting success. The first error
 * is the one returned, and the descriptor is closed on each path once open has succeeded.
 */
#include "support/flushed_file.h"

#include "support/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrelon {

Result<> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(last_os_error());
    Result<> result;
    while (result && !bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR) result = fail(last_os_error());
        } else {
            // write may take only part of the buffer, so the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Without this a power loss after the rename can leave an empty preference file.
    if (result && ::fsync(fd) != 0) result = fail(last_os_error());
    if (::close(fd) != 0 && result) result = fail(last_os_error());
    return result;
}

}  // namespace kestrelon
