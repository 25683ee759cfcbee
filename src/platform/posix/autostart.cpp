// Sign-in start through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.kestrelon.desktop.desktop (default ~/.config).
// The entry is the setting: it is enabled while it exists and is neither Hidden=true nor
// X-GNOME-Autostart-enabled=false, the two ways session managers switch an entry off.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "platform/posix/linux_backend.h"
#include "support/flushed_file.h"
#include "support/os_error.h"

namespace kestrelon::platform {

namespace {

constexpr std::string_view entry_name = "com.kestrelon.desktop.desktop";

Result<std::filesystem::path> config_home() {
    // Relative values are invalid by the base-directory rules and are ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    errno = 0;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        return std::filesystem::path(user->pw_dir) / ".config";
    }
    return fail(os_error(errno != 0 ? errno : ENOENT));
}

// The Exec key's rules: an argument with a reserved character is put in double quotes
// with `"`, `` ` ``, `$` and `\` escaped; "%" is always doubled (it starts field codes).
std::string exec_argument(std::string_view argument, bool always_quote) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = always_quote || argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// The string escapes of a desktop entry value, applied after the Exec quoting.
std::string escape_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Hidden=true in the main group means the entry counts as deleted;
// X-GNOME-Autostart-enabled=false there is how settings panels switch it off.
bool is_switched_off(std::string_view content) {
    bool in_main_group = false;
    while (!content.empty()) {
        auto end = content.find('\n');
        std::string_view line = trim(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") return true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return true;
    }
    return false;
}

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    Result<bool> is_enabled() override {
        auto path = entry_path();
        if (!path) return fail(path.error());
        std::string content;
        int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return false;
            return fail(last_os_error());
        }
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                Error error = last_os_error();
                ::close(fd);
                return fail(error);
            }
            content.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return !is_switched_off(content);
    }

    Result<> enable() override {
        auto path = entry_path();
        if (!path) return fail(path.error());
        char target[4096];
        ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
        if (length < 0) return fail(last_os_error());
        if (static_cast<std::size_t>(length) == sizeof target) return fail(os_error(ENAMETOOLONG));

        std::string exec = exec_argument(std::string_view(target, static_cast<std::size_t>(length)), true);
        for (const auto& argument : arguments_) exec += " " + exec_argument(argument, false);
        std::string entry = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Kestrelon\n"
                            "Exec=" + escape_value(exec) + "\n"
                            "X-GNOME-Autostart-enabled=true\n";

        std::error_code ec;
        std::filesystem::create_directories(path->parent_path(), ec);
        if (ec) return fail(os_error(ec.value()));
        std::filesystem::path temporary = *path;
        temporary += ".tmp";
        if (auto written = write_file_flushed(temporary, entry); !written) return written;
        std::filesystem::rename(temporary, *path, ec);
        if (ec) return fail(os_error(ec.value()));
        return {};
    }

    Result<> disable() override {
        auto path = entry_path();
        if (!path) return fail(path.error());
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
        return {};
    }

private:
    Result<std::filesystem::path> entry_path() const {
        auto home = config_home();
        if (!home) return fail(home.error());
        return *home / "autostart" / entry_name;
    }

    std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Autostart> make_xdg_autostart(std::vector<std::string> arguments) {
    return std::make_unique<XdgAutostart>(std::move(arguments));
}

}  // namespace kestrelon::platform
