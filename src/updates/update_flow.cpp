// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "updates/update_flow.h"
namespace kestrelon {
void start_update_check(App&) {}
}  // namespace kestrelon
