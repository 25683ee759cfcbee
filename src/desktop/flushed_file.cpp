#include "desktop/flushed_file.h"

#include "support/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kestrelon {

#ifdef _WIN32

Result<> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(last_os_error());
    Result<> result;
    while (result && !bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            result = fail(last_os_error());
        } else {
            bytes.remove_prefix(written);
        }
    }
    if (result && !FlushFileBuffers(file)) result = fail(last_os_error());
    if (!CloseHandle(file) && result) result = fail(last_os_error());
    return result;
}

#else

Result<> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(last_os_error());
    Result<> result;
    while (result && !bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR) result = fail(last_os_error());
        } else {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Without this a power loss after the rename can leave an empty preference file.
    if (result && ::fsync(fd) != 0) result = fail(last_os_error());
    if (::close(fd) != 0 && result) result = fail(last_os_error());
    return result;
}

#endif

}  // namespace kestrelon
