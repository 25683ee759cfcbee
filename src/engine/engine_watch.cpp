#include "engine/engine_watch.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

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

bool watch_engine_process(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<EngineLifecycle> lifecycle) {
    try {
        std::thread([child = std::move(child), lifecycle = std::move(lifecycle)] {
            try {
                for (;;) {
                    auto ended = child->wait_for(std::chrono::hours(1));
                    // A process whose state cannot be read is left to the output's end.
                    if (!ended) return;
                    if (ended->has_value()) {
                        lifecycle->process_ended(**ended);
                        return;
                    }
                }
            } catch (const std::exception&) {
                // Nothing to report to: the output's end still tells the lifecycle.
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace kestrelon
