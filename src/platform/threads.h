#pragma once
// The system's own threads: one that nobody joins, for the workers, and one with an
// explicit stack size, waited for (std::thread can do neither safely everywhere: with
// mingw-w64, a detached std::thread can take over the record of a thread that ended
// just before, and then never run).

#include <cstddef>
#include <functional>

#include "support/result.h"

namespace kestrelon::platform {

// How a thread that nobody joins is started: start_detached_thread, or a test's stand-in.
using ThreadStart = std::function<Result<>(std::function<void()> work)>;

// Runs `work` on a new thread that nobody joins and returns at once: a pthread created
// detached, or a Windows thread whose handle is closed at once. Fails, with nothing run,
// when the system has no thread to give.
Result<> start_detached_thread(std::function<void()> work);

// Runs `work` on a new thread with the given stack size and waits for it to finish.
// Fails only when the thread cannot be created.
Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace kestrelon::platform
