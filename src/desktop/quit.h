#pragma once
// Window close, hide and the orderly quit.

#include "app/app.h"
#include "platform/window.h"

namespace kestrelon {

void handle_window_event(App& app, platform::Window& window, platform::WindowEvent& event);
void request_quit(App& app);

}  // namespace kestrelon
