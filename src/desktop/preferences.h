#pragma once
// The close-to-tray preference file and sign-in start.

#include <filesystem>

#include "app/app.h"

namespace kestrelon {

struct CloseToTrayPreference {
    std::filesystem::path path;  // <app data>/close-to-tray
    bool value = true;
};

CloseToTrayPreference read_close_to_tray(const std::filesystem::path& app_data_dir);
void toggle_close_to_tray(App& app);
void toggle_start_at_sign_in(App& app);

}  // namespace kestrelon
