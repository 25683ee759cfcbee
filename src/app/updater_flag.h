#pragma once
// The one value the shell itself reads from the desktop profile.

#include <string_view>

#include "support/result.h"

namespace kestrelon {

// The profile's `updater` member, which must be a JSON boolean; other members are
// the engine's affair and are ignored.
Result<bool> read_updater_flag(std::string_view profile);

}  // namespace kestrelon
