#include "engine/engine_watch.h"

#include <exception>

namespace kestrelon {
namespace {

// The exit code once the process has ended; none while it runs past `limit`, or when its
// state cannot be read.
std::optional<int> exit_code_within(platform::ChildProcess& child, std::chrono::milliseconds limit) {
    auto ended = child.wait_for(limit);
    if (!ended) return std::nullopt;
    return *ended;
}

}  // namespace

void engine_output_ended(platform::ChildProcess& child, EngineLifecycle& lifecycle, std::chrono::milliseconds wait) {
    lifecycle.output_closed();
    lifecycle.process_ended(exit_code_within(child, wait));
}

void watch_engine_process(platform::ChildProcess& child, EngineLifecycle& lifecycle) {
    try {
        for (;;) {
            auto ended = child.wait_for(std::chrono::hours(1));
            if (!ended) return;
            if (ended->has_value()) {
                lifecycle.process_ended(**ended);
                return;
            }
        }
    } catch (const std::exception&) {
        // Nothing to report to: the output's end still tells the lifecycle.
    }
}

}  // namespace kestrelon
