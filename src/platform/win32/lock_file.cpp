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
        HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            return std::unexpected(LockOpenError{os_error(static_cast<int>(code)), code == ERROR_SHARING_VIOLATION});
        }
        return std::make_unique<Win32LockFile>(handle);
    }
};

}  // namespace

std::unique_ptr<LockFiles> make_win32_lock_files() { return std::make_unique<Win32LockFiles>(); }

}  // namespace kestrelon::platform
