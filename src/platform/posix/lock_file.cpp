// The installation lock on POSIX: an open descriptor holding a non-blocking exclusive
// flock. The lock belongs to the open file description, so it ends with the descriptor
// (or the process) and a second open, even in the same process, is refused.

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

class FlockLockFiles final : public LockFiles {
public:
    std::expected<std::unique_ptr<LockFile>, LockOpenError> open_exclusive(const std::filesystem::path& path) override {
        // Never O_TRUNC: the file carries no content, but whatever is in it stays.
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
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
