// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "engine/engine_shutdown.h"
namespace kestrelon {
Result<> engine_shutdown(Desktop&, const ShutdownLimits&) { return fail("not built yet"); }
}  // namespace kestrelon
