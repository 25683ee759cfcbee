#pragma once
// Opening and locking the installation's lock file, without the C++ runtime: the desktop
// module's lock files (lock_file.cpp) and the Linux launcher's installer modes take the
// lock the same way.
//
// Opened for reading and writing, created when missing, never truncated; an existing file
// this user may not write is held through a read-only open instead (flock works on
// that too). A link in its place is refused and so is a fifo's hang: O_NOFOLLOW, O_NONBLOCK.

namespace kestrelon::platform {

struct ExclusiveLock {
    int fd = -1;    // held (close-on-exec) when not negative
    int error = 0;  // otherwise the errno: EWOULDBLOCK when another open file holds the lock
};

ExclusiveLock open_exclusive_lock(const char* path);

}  // namespace kestrelon::platform
