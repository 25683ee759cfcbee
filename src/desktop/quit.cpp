// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "desktop/quit.h"
namespace kestrelon {
void handle_window_event(App&, platform::Window&, platform::WindowEvent&) {}
void request_quit(App&) {}
}  // namespace kestrelon
