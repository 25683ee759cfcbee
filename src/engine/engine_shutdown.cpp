#include "engine/engine_shutdown.h"

#include <algorithm>

#include "engine/engine_channel.h"

namespace kestrelon {

namespace {

Result<> end_engine(EngineChannel& channel, const ShutdownLimits& limits) {
    // An engine that has already ended is not asked anything.
    auto ended = channel.child->try_wait();
    if (!ended) return fail(ended.error());
    if (ended->has_value()) return {};

    if (auto replied = engine_request(channel, "shutdown", std::nullopt, limits.reply); !replied)
        return fail(replied.error());

    auto deadline = std::chrono::steady_clock::now() + limits.exit;
    for (;;) {
        ended = channel.child->try_wait();
        if (!ended) return fail(ended.error());
        if (ended->has_value()) return {};
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return fail("KESTRELON_ENGINE_EXIT_TIMEOUT");
        // Waiting on the process itself instead of sleeping lets the quit go on the moment
        // the engine ends; each wait is still at most one check interval.
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        ended = channel.child->wait_for(std::min(limits.check, remaining));
        if (!ended) return fail(ended.error());
        if (ended->has_value()) return {};
    }
}

Result<> stop_engine(Desktop& desktop, const ShutdownLimits& limits) {
    auto guard = desktop.engine.lock();
    if (!guard) return fail(guard.error());
    Result<> ended = end_engine(**guard, limits);
    // Nothing after an orderly stop needs the lock (the process is on its way out), and an
    // installer waiting for it goes on now, not once the toolkit has been torn down and
    // the process has ended.
    if (ended) desktop.lock_file.reset();
    return ended;
}

}  // namespace

Result<> engine_shutdown(Desktop& desktop, const ShutdownLimits& limits) {
    // Told before the mutex is taken: install links that have not been sent yet give way
    // instead of making the shutdown wait behind each of them.
    desktop.lifecycle->shutdown_started();
    Result<> stopped;
    try {
        stopped = stop_engine(desktop, limits);
    } catch (...) {
        desktop.lifecycle->shutdown_finished(false);
        throw;
    }
    desktop.lifecycle->shutdown_finished(stopped.has_value());
    return stopped;
}

}  // namespace kestrelon
