#pragma once
// The close-to-tray preference file and sign-in start.

#include <filesystem>

#include "core/app.h"

namespace kestrelon {

struct CloseToTrayPreference {
    std::filesystem::path path;  // <app data>/close-to-tray
    bool value = true;
};

// True when the file holds exactly "true", and also when it cannot be read (missing,
// unreadable, not UTF-8); any other text is false. The directory is not created here.
CloseToTrayPreference read_close_to_tray(const std::filesystem::path& app_data_dir);

// UI thread only. Writes the negated value through close-to-tray.tmp and a rename and
// changes `close_to_tray` only once the rename succeeded; a failure shows its text.
void toggle_close_to_tray(App& app);

// UI thread only. Enables or disables sign-in start by the facility's current answer.
void toggle_start_at_sign_in(App& app);

}  // namespace kestrelon
