#pragma once
// The on-request update check, the prompt, the download and the installer start.

#include "app/app.h"

namespace kestrelon {

void start_update_check(App& app);

}  // namespace kestrelon
