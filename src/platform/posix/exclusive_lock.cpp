#include "platform/posix/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kestrelon::platform {
namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

ExclusiveLock open_exclusive_lock(const char* path) {
    // O_NOFOLLOW: a link planted in the folder must not make an installer mode running as
    // root create or hold a file somewhere else.
    constexpr int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open_retrying(path, O_RDWR | O_CREAT | common, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A system-wide installation ships the file read-only for everyone but its owner.
        // Only an existing file is used this way: nothing is created.
        int refused = errno;
        fd = open_retrying(path, O_RDONLY | common);
        if (fd < 0 && errno == ENOENT) return {-1, refused};
    }
    if (fd < 0) return {-1, errno};
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int code = errno;
        ::close(fd);
        return {-1, code};
    }
    return {fd, 0};
}

}  // namespace kestrelon::platform
