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
    // A quit ends the process at once after a stop, an update as soon as its installer
    // starts; a shell still running this long after a stop has stayed on without its engine.
    std::chrono::milliseconds leave{2000};
};

// Never kills the engine. Blocks for up to about reply + exit; not for the UI thread.
// While it runs, install links not sent yet give up (EngineLifecycle::shutting_down).
Result<> engine_shutdown(Desktop& desktop, const ShutdownLimits& limits = {});

}  // namespace kestrelon
