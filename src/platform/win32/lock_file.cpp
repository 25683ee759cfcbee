// The installation lock on Windows: the file opened with share mode 0, so every other
// open fails with the sharing violation (error 32) while a shell holds it.

#include <windows.h>

#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

class Win32LockFile : public LockFile {
public:
    explicit Win32LockFile(HANDLE handle) : handle_(handle) {}
    ~Win32LockFile() override { CloseHandle(handle_); }

private:
    HANDLE handle_;
};

class Win32LockFiles : public LockFiles {
public:
    std::expected<std::unique_ptr<LockFile>, LockOpenError> open_exclusive(const std::filesystem::path& path) override {
        // OPEN_ALWAYS creates a missing file and never truncates an existing one; the
        // handle is not inheritable, so no child ever holds the lock.
        const std::wstring name = path.wstring();
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT) {
            // A per-machine installation leaves the file where users may only read. A
            // handle for reading that shares nothing locks out every other open just the
            // same. Only an existing file is used this way: nothing is created.
            handle = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                DWORD retry = GetLastError();
                if (retry != ERROR_FILE_NOT_FOUND && retry != ERROR_PATH_NOT_FOUND) code = retry;
            }
        }
        if (handle == INVALID_HANDLE_VALUE) {
            return std::unexpected(LockOpenError{os_error(static_cast<int>(code)), code == ERROR_SHARING_VIOLATION});
        }
        return std::make_unique<Win32LockFile>(handle);
    }
};

}  // namespace

std::unique_ptr<LockFiles> make_win32_lock_files() { return std::make_unique<Win32LockFiles>(); }

}  // namespace kestrelon::platform
