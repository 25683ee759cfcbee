#include "engine/engine_lifecycle.h"

#include <utility>

namespace kestrelon {

void EngineLifecycle::on_unasked_end(EndHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    tell_if_due();
}

void EngineLifecycle::forget_handler() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
}

bool EngineLifecycle::running() const {
    std::lock_guard lock(mutex_);
    return !ended_;
}

void EngineLifecycle::output_closed() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

void EngineLifecycle::process_ended(std::optional<int> exit_code) {
    std::lock_guard lock(mutex_);
    ended_ = true;
    if (!process_seen_ending_) {
        process_seen_ending_ = true;
        exit_code_ = exit_code;
    } else if (!exit_code_) {
        exit_code_ = exit_code;
    }
    tell_if_due();
}

void EngineLifecycle::shutdown_started() {
    std::lock_guard lock(mutex_);
    ++shutdowns_;
}

void EngineLifecycle::shutdown_finished(bool engine_stopped) {
    std::lock_guard lock(mutex_);
    if (shutdowns_ > 0) --shutdowns_;
    shutdowns_changed_.notify_all();
    if (engine_stopped) {
        ended_ = true;
        stopped_on_request_ = true;
        return;
    }
    tell_if_due();
}

void EngineLifecycle::still_here_after_stop() {
    std::lock_guard lock(mutex_);
    if (!stopped_on_request_ || shutdowns_ > 0) return;
    stopped_on_request_ = false;
    // The shutdown saw the process end even if its watcher has not said so yet.
    process_seen_ending_ = true;
    tell_if_due();
}

bool EngineLifecycle::shutting_down() const {
    std::lock_guard lock(mutex_);
    return shutdowns_ > 0;
}

bool EngineLifecycle::stopped_on_request() const {
    std::lock_guard lock(mutex_);
    return stopped_on_request_;
}

bool EngineLifecycle::gives_way_to_shutdown(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    shutdowns_changed_.wait_for(lock, limit, [&] { return shutdowns_ == 0; });
    return shutdowns_ == 0 && stopped_on_request_;
}

void EngineLifecycle::tell_if_due() {
    // Only the process's end is told: when the output alone has closed, its watcher waits
    // a little for the exit code and then reports the end itself.
    if (told_ || !process_seen_ending_ || shutdowns_ > 0 || stopped_on_request_ || !handler_) return;
    told_ = true;
    handler_(exit_code_);
}

}  // namespace kestrelon
