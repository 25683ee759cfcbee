#pragma once
// The installation lock: a file held open without sharing by a running shell.

#include <filesystem>
#include <memory>

#include "support/result.h"

namespace kestrelon::platform {

// Holding the object is holding the lock; destroying it closes the file.
class LockFile {
public:
    virtual ~LockFile() = default;
};

struct LockOpenError {
    Error error;
    bool sharing_violation = false;  // another process holds the file
};

class LockFiles {
public:
    virtual ~LockFiles() = default;
    // Opens for reading and writing, creates when missing, never truncates, holds the
    // file with no sharing. A file held elsewhere fails with sharing_violation set and
    // the system's message for it. Where the platform allows it, an existing file this
    // user may not write is held through a read-only open instead, and a path that is a
    // symbolic link is refused with the system's error.
    virtual std::expected<std::unique_ptr<LockFile>, LockOpenError> open_exclusive(
        const std::filesystem::path& path) = 0;
};

}  // namespace kestrelon::platform
