#include "updates/package_staging.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <random>
#endif

#include "support/os_error.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace kestrelon {

#if !defined(_WIN32)

Result<std::filesystem::path> stage_package(const std::filesystem::path& root, std::string_view file_name,
                                            std::string_view bytes) {
    // mkdtemp makes the folder 0700 under a name nobody could have prepared.
    std::string folder = (root / "kestrelon-update-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return fail(last_os_error());
    auto path = std::filesystem::path(folder) / file_name;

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

#else

Result<std::filesystem::path> stage_package(const std::filesystem::path& root, std::string_view file_name,
                                            std::string_view bytes) {
    // The user's own temporary folder is private to the user on Windows already.
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto folder = root / ("kestrelon-update-" + std::to_string(std::random_device{}()));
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

#endif

}  // namespace kestrelon
