// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "desktop/tray_menu.h"
namespace kestrelon {
Result<> build_tray(App&, bool, bool) { return {}; }
}  // namespace kestrelon
