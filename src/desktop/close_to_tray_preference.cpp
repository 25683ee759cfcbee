#include <cassert>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/window_helpers.h"
#include "desktop/preferences.h"
#include "engine/desktop.h"
#include "support/flushed_file.h"
#include "support/open_file.h"
#include "support/os_error.h"

namespace kestrelon {

namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;
            if (byte == 0xED) high = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

// stdio rather than a stream: fread reports a failed read (a directory, an I/O error)
// through ferror, where a stream would just look like an empty file.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::FILE* file = open_file_for_reading(path);
    if (file == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return text;
}

Result<> write_preference(const std::filesystem::path& path, bool value) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) return fail("KESTRELON_PREFERENCES_INVALID");

    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return fail(os_error(ec.value()));

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    if (auto written = write_file_flushed(temporary, value ? "true" : "false"); !written) return written;

    // A temporary file left by a failed rename stays; the next toggle overwrites it.
    std::filesystem::rename(temporary, path, ec);
    if (ec) return fail(os_error(ec.value()));
    return {};
}

}  // namespace

CloseToTrayPreference read_close_to_tray(const std::filesystem::path& app_data_dir) {
    CloseToTrayPreference preference{app_data_dir / "close-to-tray", true};
    std::optional<std::string> text = read_whole_file(preference.path);
    if (text && is_valid_utf8(*text)) preference.value = *text == "true";
    return preference;
}

void toggle_close_to_tray(App& app) {
    assert(app.shell.on_ui_thread());  // close_to_tray is the UI thread's alone
    Desktop* desktop = app.desktop();
    if (desktop == nullptr) return;
    bool wanted = !desktop->close_to_tray;
    if (auto written = write_preference(desktop->preferences_path, wanted); !written) {
        show_error_dialog(app, written.error().text);
        return;
    }
    desktop->close_to_tray = wanted;
}

}  // namespace kestrelon
