#pragma once
// The two ways the shell sees its engine end: the end of the engine's output, and the
// end of its process. Either tells the engine's lifecycle.

#include <chrono>
#include <memory>

#include "engine/engine_lifecycle.h"
#include "platform/process.h"

namespace kestrelon {

// How long the end of the output waits for the process to end too, for its exit code.
inline constexpr std::chrono::seconds exit_code_wait{5};

// For the output reader once the engine's output has ended: the engine counts as ended at
// once; its exit code follows within `exit_code_wait` when the process ends by then.
void engine_output_ended(platform::ChildProcess& child, EngineLifecycle& lifecycle,
                         std::chrono::milliseconds wait = exit_code_wait);

// Starts a thread that waits for the engine's process to end and then tells `lifecycle`.
// The thread is never joined. False when it cannot be started.
bool watch_engine_process(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<EngineLifecycle> lifecycle);

}  // namespace kestrelon
