#pragma once
// Threads with an explicit stack size (std::thread cannot set one).

#include <cstddef>
#include <functional>

#include "support/result.h"

namespace kestrelon::platform {

// Runs `work` on a new thread with the given stack size and waits for it to finish.
// Fails only when the thread cannot be created.
Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace kestrelon::platform
