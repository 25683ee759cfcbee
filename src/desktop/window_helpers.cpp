// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "desktop/window_helpers.h"
namespace kestrelon {
void show_main_window(App&) {}
void show_error_dialog(App&, std::string) {}
}  // namespace kestrelon
