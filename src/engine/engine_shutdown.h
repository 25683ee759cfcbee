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
// Once the engine has ended, the installation lock is released: the caller is leaving.
// While it runs, install links not sent yet wait for its outcome
// (EngineLifecycle::shutting_down). A caller that stays on after a stop (an update whose
// installer did not start) says so with EngineLifecycle::still_here_after_stop.
Result<> engine_shutdown(Desktop& desktop, const ShutdownLimits& limits = {});

}  // namespace kestrelon
