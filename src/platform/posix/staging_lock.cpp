/*
 * Creates, takes and probes an flock on a marker file; the lock belongs to the open descriptor, so
 * it lasts until every copy of that descriptor is closed.
 */
#include "platform/posix/staging_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrelon::platform {

bool make_staging_lock(int folder) {
    // With O_EXCL a second call for the same folder fails rather than reusing the file.
    int fd = ::openat(folder, staging_lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

int take_staging_lock(const std::filesystem::path& installer) {
    auto path = installer.parent_path() / staging_lock_name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // Stays open for the caller to close, since closing it here would drop the lock.
    return fd;
}

bool staging_lock_held(int folder) {
    int fd = ::openat(folder, staging_lock_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Taken and let go at once: it only asks whether an installer has it.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace kestrelon::platform
