// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "desktop/preferences.h"
namespace kestrelon {
CloseToTrayPreference read_close_to_tray(const std::filesystem::path& dir) { return {dir / "close-to-tray", true}; }
void toggle_close_to_tray(App&) {}
void toggle_start_at_sign_in(App&) {}
}  // namespace kestrelon
