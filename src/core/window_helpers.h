#pragma once
// Bringing the main window forward and showing an error box; both only post to the
// UI thread, so any thread may call them.

#include <string>

#include "core/app.h"

namespace kestrelon {

void show_main_window(App& app);
void show_error_dialog(App& app, std::string message);

}  // namespace kestrelon
