#include "core/workers.h"

#include <utility>

#include "platform/threads.h"

namespace kestrelon {

std::shared_ptr<Workers> Workers::create(ThreadStart start_thread) {
    return std::shared_ptr<Workers>(new Workers(std::move(start_thread)));
}

Workers::Workers(ThreadStart start_thread)
    : start_thread_(start_thread ? std::move(start_thread) : ThreadStart(platform::start_detached_thread)) {}

void Workers::set_thread_start(ThreadStart start_thread) {
    std::lock_guard lock(mutex_);
    start_thread_ = start_thread ? std::move(start_thread) : ThreadStart(platform::start_detached_thread);
}

Result<> Workers::start(std::function<void()> job) {
    ThreadStart start_thread;
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return fail("the shell is ending");
        ++running_;
        start_thread = start_thread_;
    }
    auto self = shared_from_this();
    Result<> started = start_thread([self, job = std::move(job)]() mutable {
        // The job's captures go before it counts as returned: nothing it held is still in
        // use once the facility says it is idle.
        std::exchange(job, nullptr)();
        self->job_returned();
    });
    if (!started) job_returned();
    return started;
}

void Workers::job_returned() {
    std::lock_guard lock(mutex_);
    --running_;
    if (running_ == 0) idle_.notify_all();
}

std::size_t Workers::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool Workers::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return running_ == 0; });
}

bool Workers::finish(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    return wait_idle(limit);
}

}  // namespace kestrelon
