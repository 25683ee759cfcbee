// Staging folders on POSIX, in a temporary folder that other users share: made by
// mkdtemp, and removed through descriptors only, so nobody can swap a path for a link
// between our checks and our removals.

#include "platform/package_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/posix/staging_lock.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

constexpr std::string_view staging_prefix = "kestrelon-update-";

// mkdtemp's names: the prefix and six letters or digits.
bool is_staging_name(std::string_view name) {
    if (!name.starts_with(staging_prefix) || name.size() != staging_prefix.size() + 6) return false;
    for (char c : name.substr(staging_prefix.size())) {
        bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) return false;
    }
    return true;
}

// Ours: a folder (not a link to one) of this user's that nobody else may enter.
bool is_own_private_folder(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

std::vector<std::string> entry_names(int folder) {
    std::vector<std::string> names;
    // fdopendir takes the descriptor over; it gets a duplicate of its own.
    int listing = ::dup(folder);
    if (listing < 0) return names;
    DIR* directory = ::fdopendir(listing);
    if (directory == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    return names;
}

// Changed less than `grace` ago (or, by a clock set back, later than now).
bool is_recent(const struct stat& status, std::chrono::seconds grace) {
    auto changed = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - changed < grace;
}

// Empties the staging folder `name` below `root` and removes it, unless it is in use.
bool remove_staging_folder(int root, const std::string& name, std::chrono::seconds grace) {
    int folder = ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    // The folder opened is the one checked: it may have been swapped since the listing.
    struct stat status {};
    if (::fstat(folder, &status) != 0 || !is_own_private_folder(status) || is_recent(status, grace) ||
        staging_lock_held(folder)) {
        ::close(folder);
        return false;
    }
    // The installer is all we put there: a folder inside was not made by us, and then
    // nothing is touched.
    auto entries = entry_names(folder);
    for (const auto& entry : entries) {
        struct stat inner {};
        if (::fstatat(folder, entry.c_str(), &inner, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(inner.st_mode)) {
            ::close(folder);
            return false;
        }
    }
    for (const auto& entry : entries) (void)::unlinkat(folder, entry.c_str(), 0);
    ::close(folder);
    return ::unlinkat(root, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

Result<std::filesystem::path> stage_package(const std::filesystem::path& root, std::string_view file_name,
                                            std::string_view bytes) {
    // mkdtemp makes the folder 0700 under a name nobody could have prepared.
    std::string folder = (root / (std::string(staging_prefix) + "XXXXXX")).string();
    if (mkdtemp(folder.data()) == nullptr) return fail(last_os_error());
    auto path = std::filesystem::path(folder) / file_name;
    int made = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0) return fail(last_os_error());
    bool locked = make_staging_lock(made);
    auto lock_error = last_os_error();
    ::close(made);
    if (!locked) return fail(lock_error);

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return fail(last_os_error());
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            auto error = last_os_error();
            ::close(fd);
            return fail(error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) return fail(last_os_error());
    return path;
}

std::size_t remove_stale_staging(const std::filesystem::path& root, std::chrono::seconds grace) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 0;
    std::size_t removed = 0;
    for (const auto& name : entry_names(folder)) {
        if (!is_staging_name(name)) continue;
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !is_own_private_folder(status))
            continue;
        if (remove_staging_folder(folder, name, grace)) ++removed;
    }
    ::close(folder);
    return removed;
}

}  // namespace kestrelon::platform
