#pragma once
// The tray icon and its menu.

#include <memory>
#include <string>

#include "core/app.h"
#include "platform/tray.h"
#include "support/result.h"

namespace kestrelon {

// The two check items whose marks the menu handler corrects after each toggle.
struct TrayMarks {
    std::shared_ptr<platform::TrayCheckItem> close_to_tray;     // `tray`
    std::shared_ptr<platform::TrayCheckItem> start_at_sign_in;  // `startup`
};

// UI thread only, once, after the Desktop record is in place. Returns the tray
// facility's error as is.
Result<> build_tray(App& app, bool close_to_tray, bool updates_enabled);

// UI thread only. A left-button release brings the window back; nothing else does.
void handle_tray_icon_event(App& app, platform::TrayIconEvent event);

// UI thread only. Acts on the chosen item's id; unknown ids are ignored.
void handle_menu_event(App& app, const TrayMarks& marks, const std::string& id);

}  // namespace kestrelon
