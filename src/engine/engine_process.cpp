// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "engine/engine_process.h"
namespace kestrelon {
const std::string& desktop_profile() { static const std::string profile; return profile; }
platform::ProcessSpec engine_command(const std::filesystem::path&, const platform::Environment&) { return {}; }
Result<EngineProcess> start_engine(platform::ProcessLauncher&, const std::filesystem::path&, const std::filesystem::path&) { return fail("not built yet"); }
}  // namespace kestrelon
