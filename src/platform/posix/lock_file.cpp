// The installation lock on POSIX: an open descriptor holding a non-blocking exclusive
// flock (exclusive_lock.cpp). The lock belongs to the open file description, so it ends
// with the descriptor (or the process) and a second open, even in the same process, is
// refused.

#include <unistd.h>

#include <cerrno>

#include "platform/lock_file.h"
#include "platform/posix/exclusive_lock.h"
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
        ExclusiveLock lock = open_exclusive_lock(path.c_str());
        if (lock.fd < 0) return std::unexpected(LockOpenError{os_error(lock.error), lock.error == EWOULDBLOCK});
        return std::make_unique<FlockLockFile>(lock.fd);
    }
};

}  // namespace

std::unique_ptr<LockFiles> make_posix_lock_files() { return std::make_unique<FlockLockFiles>(); }

}  // namespace kestrelon::platform
