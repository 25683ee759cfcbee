#pragma once
// Later launches' argument vectors on their way into this process's start. A hand-over
// can arrive, on any thread, as soon as this process holds the single-instance claim:
// before the start has made anything that could act on it (on Windows the pipe is
// served from a thread of its own at once). It waits here, in order, until the start
// has run, and is then handled as if it had come just after.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"

namespace kestrelon {

class HandOverInbox {
public:
    // More than this many launches during one start are not kept: the rest are dropped.
    static constexpr std::size_t max_waiting = 64;

    // Any thread. Before open() the arguments wait; after it they go to the UI thread.
    void deliver(std::vector<std::string> arguments);
    // UI thread, once the start has run, whether it succeeded or failed: what waits is
    // handled next, in order, and every later hand-over as it comes.
    void open(App& app);

private:
    std::mutex mutex_;
    App* app_ = nullptr;
    std::vector<std::vector<std::string>> waiting_;
};

}  // namespace kestrelon
