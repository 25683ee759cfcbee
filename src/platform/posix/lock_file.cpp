// The installation lock on POSIX: an open descriptor holding a non-blocking exclusive
// flock. The lock belongs to the open file description, so it ends with the descriptor
// (or the process) and a second open, even in the same process, is refused. The file is
// opened for reading and writing, or for reading alone when it exists but this user may
// not write it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lock_file.h"
#include "platform/posix/linux_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

class FlockLockFile final : public LockFile {
public:
    explicit FlockLockFile(int fd) : fd_(fd) {}
    FlockLockFile(const FlockLockFile&) = delete;
    FlockLockFile& operator=(const FlockLockFile&) = delete;
    ~FlockLockFile() override { ::close(fd_); }

private:
    int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

class FlockLockFiles final : public LockFiles {
public:
    std::expected<std::unique_ptr<LockFile>, LockOpenError> open_exclusive(const std::filesystem::path& path) override {
        // Never O_TRUNC: the file carries no content, but whatever is in it stays.
        // O_NOFOLLOW: a link planted in the folder must not make an installer mode running
        // as root create or hold a file somewhere else. O_NONBLOCK: nor may a planted
        // fifo hang the open.
        constexpr int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | common, 0644);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            // A system-wide installation ships the file read-only for everyone but its
            // owner; flock works on a descriptor opened for reading, so the lock holds
            // all the same. Only an existing file is used this way: nothing is created.
            Error refused = last_os_error();
            fd = open_retrying(path.c_str(), O_RDONLY | common);
            if (fd < 0 && errno == ENOENT) return std::unexpected(LockOpenError{refused, false});
        }
        if (fd < 0) return std::unexpected(LockOpenError{last_os_error(), false});

        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            int code = errno;
            ::close(fd);
            return std::unexpected(LockOpenError{os_error(code), code == EWOULDBLOCK});
        }
        return std::make_unique<FlockLockFile>(fd);
    }
};

}  // namespace

std::unique_ptr<LockFiles> make_posix_lock_files() { return std::make_unique<FlockLockFiles>(); }

}  // namespace kestrelon::platform
