// Known folders on Linux: the executable's folder from /proc/self/exe, and the XDG base
// directories for the per-user data (XDG_DATA_HOME as local, XDG_CONFIG_HOME as roaming).

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/posix/linux_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

// The XDG rules say a relative value is invalid and must be ignored, like an empty one.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

Result<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
    if (auto path = absolute_variable(variable)) return *path;
    auto home = absolute_variable("HOME");
    if (!home) return fail(std::string("cannot resolve ") + variable + ": HOME is not set to an absolute path");
    return *home / below_home;
}

class XdgKnownFolders final : public KnownFolders {
public:
    Result<std::filesystem::path> executable_dir() override {
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (length < 0) return fail(last_os_error());
            if (static_cast<std::size_t>(length) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(length));
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
        return std::filesystem::path(buffer).parent_path();
    }
    Result<std::filesystem::path> local_data_dir() override { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
    Result<std::filesystem::path> roaming_data_dir() override { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
    Result<std::filesystem::path> temp_dir() override {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        if (error) return fail(os_error(error.value()));
        return folder;
    }
};

}  // namespace

std::unique_ptr<KnownFolders> make_xdg_known_folders() { return std::make_unique<XdgKnownFolders>(); }

}  // namespace kestrelon::platform
