#pragma once
// The tray icon and its menu.

#include <string>

#include "app/app.h"
#include "platform/tray.h"
#include "support/result.h"

namespace kestrelon {

Result<> build_tray(App& app, bool close_to_tray, bool updates_enabled);

}  // namespace kestrelon
