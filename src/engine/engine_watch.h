#pragma once
// The two ways the shell sees its engine end: the end of the engine's output, and the
// end of its process. Either tells the engine's lifecycle.

#include <chrono>

#include "engine/engine_lifecycle.h"
#include "platform/process.h"

namespace kestrelon {

// How long the end of the output waits for the process to end too, for its exit code.
inline constexpr std::chrono::seconds exit_code_wait{5};

// For the output reader once the engine's output has ended: the engine counts as ended at
// once; its exit code follows within `exit_code_wait` when the process ends by then.
void engine_output_ended(platform::ChildProcess& child, EngineLifecycle& lifecycle,
                         std::chrono::milliseconds wait = exit_code_wait);

// Waits for the engine's process to end and then tells `lifecycle`; a worker of its own
// runs it. A process whose state cannot be read is left to the output's end.
void watch_engine_process(platform::ChildProcess& child, EngineLifecycle& lifecycle);

}  // namespace kestrelon
