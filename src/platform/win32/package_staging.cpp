// Staging folders on Windows, in the user's own temporary folder, which is private to
// the user already.

#include "platform/package_staging.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

constexpr std::wstring_view staging_prefix = L"kestrelon-update-";

// The names made below: the prefix and a decimal number.
bool is_staging_name(std::wstring_view name) {
    if (!name.starts_with(staging_prefix) || name.size() == staging_prefix.size() || name.size() > staging_prefix.size() + 10)
        return false;
    for (wchar_t c : name.substr(staging_prefix.size()))
        if (c < L'0' || c > L'9') return false;
    return true;
}

bool is_folder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A junction or a symbolic link is never entered.
bool is_link(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Changed less than `grace` ago (or, by a clock set back, later than now).
bool is_recent(const WIN32_FIND_DATAW& entry, std::chrono::seconds grace) {
    FILETIME now_time{};
    GetSystemTimeAsFileTime(&now_time);
    auto ticks = [](const FILETIME& time) {  // 100 ns each
        return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return ticks(now_time) - ticks(entry.ftLastWriteTime) < grace.count() * 10'000'000LL;
}

template <typename Visit>
void for_each_entry(const std::filesystem::path& pattern, Visit visit) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") visit(entry);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

}  // namespace

Result<std::filesystem::path> stage_package(const std::filesystem::path& root, std::string_view file_name,
                                            std::string_view bytes) {
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto folder = root / (std::wstring(staging_prefix) + std::to_wstring(std::random_device{}()));
        if (!std::filesystem::create_directory(folder, error)) {
            if (error) return fail(os_error(error.value()));
            continue;
        }
        auto path = folder / file_name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return fail(last_os_error());
        return path;
    }
    return fail("could not create a temporary folder for the update");
}

std::size_t remove_stale_staging(const std::filesystem::path& root, std::chrono::seconds grace) {
    std::size_t removed = 0;
    for_each_entry(root / (std::wstring(staging_prefix) + L"*"), [&](const WIN32_FIND_DATAW& found) {
        if (!is_folder(found) || is_link(found) || !is_staging_name(found.cFileName) || is_recent(found, grace))
            return;
        auto folder = root / found.cFileName;
        // The installer is all we put there: a folder inside was not made by us, and then
        // nothing is touched. A file link goes as a link.
        bool holds_folder = false;
        for_each_entry(folder / L"*", [&](const WIN32_FIND_DATAW& entry) { holds_folder |= is_folder(entry); });
        if (holds_folder) return;
        for_each_entry(folder / L"*",
                       [&](const WIN32_FIND_DATAW& entry) { DeleteFileW((folder / entry.cFileName).c_str()); });
        if (RemoveDirectoryW(folder.c_str())) ++removed;
    });
    return removed;
}

}  // namespace kestrelon::platform
