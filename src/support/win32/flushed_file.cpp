/*
 * Replaces a file's contents and reports success only once the data is written, flushed and the
 * handle closed.
 */
#include "support/flushed_file.h"

#include "support/os_error.h"

#include <windows.h>

namespace kestrelon {

Result<> write_file_flushed(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(last_os_error());
    Result<> result;
    while (result && !bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so larger input goes out in pieces of at most 256 MiB.
        DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            result = fail(last_os_error());
        } else {
            bytes.remove_prefix(written);
        }
    }
    if (result && !FlushFileBuffers(file)) result = fail(last_os_error());
    // The handle is closed after a failure too, but the earlier error is the one kept.
    if (!CloseHandle(file) && result) result = fail(last_os_error());
    return result;
}

}  // namespace kestrelon
