#pragma once
// The orderly engine stop: a "shutdown" request, then a bounded wait for the process.

#include <chrono>

#include "engine/desktop.h"
#include "support/result.h"

namespace kestrelon {

struct ShutdownLimits {
    std::chrono::seconds reply{30};
    std::chrono::seconds exit{5};
    std::chrono::milliseconds check{60};
};

// Never kills the engine. Blocks for up to about reply + exit; not for the UI thread.
Result<> engine_shutdown(Desktop& desktop, const ShutdownLimits& limits = {});

}  // namespace kestrelon
