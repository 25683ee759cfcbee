// The installation folder and the per-user application-data folders on Windows.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <system_error>

#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {

namespace win32 {
// GetModuleFileNameW reports a path that did not fit by returning the full buffer size, so only a
// smaller length proves the path whole. A path of 300 characters fills the first 260, and the
// second round with 520 returns 300.
Result<std::filesystem::path> module_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(last_os_error());
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
    }
}
}  // namespace win32

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    if (FAILED(result)) {
        // The shell's documented rule is that the caller frees this string whether the call
        // succeeded or not.
        if (path != nullptr) CoTaskMemFree(path);
        // HRESULT_CODE keeps the low 16 bits, so 0x80070002 is reported as Win32 error 2.
        return fail(os_error(static_cast<int>(HRESULT_CODE(result))));
    }
    std::filesystem::path folder(path);
    // The path object holds its own copy by now, so the shell's string can go.
    CoTaskMemFree(path);
    return folder;
}

class Win32KnownFolders : public KnownFolders {
public:
    Result<std::filesystem::path> executable_dir() override {
        auto exe = win32::module_path();
        if (!exe) return fail(exe.error());
        return exe->parent_path();
    }
    Result<std::filesystem::path> local_data_dir() override { return known_folder(FOLDERID_LocalAppData); }
    Result<std::filesystem::path> roaming_data_dir() override { return known_folder(FOLDERID_RoamingAppData); }
    Result<std::filesystem::path> temp_dir() override {
        // The error_code overload reports failure without throwing, so callers get a Result here
        // as well.
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        if (error) return fail(os_error(error.value()));
        return folder;
    }
};

}  // namespace

std::unique_ptr<KnownFolders> make_win32_known_folders() { return std::make_unique<Win32KnownFolders>(); }

}  // namespace kestrelon::platform
