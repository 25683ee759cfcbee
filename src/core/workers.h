#pragma once
// The one way the core starts work off the UI thread: each job gets a thread of the
// system's own (platform/threads.h) that nobody joins, and the facility keeps count of
// the jobs still running, so the end of the process can wait for them, and a test can
// wait until its workers are idle before it looks at what they did.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/threads.h"
#include "support/result.h"

namespace kestrelon {

class Workers : public std::enable_shared_from_this<Workers> {
public:
    // How a worker's thread is started; fails, with nothing run, when there is none.
    using ThreadStart = platform::ThreadStart;

    // Shared: a running worker holds its own reference, so a worker that is still
    // returning never reaches into a facility that its owner has let go of.
    static std::shared_ptr<Workers> create(ThreadStart start_thread = {});

    // Runs `job` on a thread of its own and returns at once. Fails with the system's text,
    // nothing run, when no thread can be started, and once finish() has been called.
    Result<> start(std::function<void()> job);

    // Replaces how threads are started (tests make it fail); before the first start.
    void set_thread_start(ThreadStart start_thread);

    // The jobs that have not returned yet.
    std::size_t running() const;
    // Waits until no job runs, at most `limit`; true when none does.
    bool wait_idle(std::chrono::milliseconds limit) const;
    // The end of the process: no job starts from now on; waits for the running ones at
    // most `limit`. True when none is left, so what they use may be destroyed.
    bool finish(std::chrono::milliseconds limit);

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    explicit Workers(ThreadStart start_thread);
    void job_returned();

    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    ThreadStart start_thread_;
    std::size_t running_ = 0;
    bool finishing_ = false;
};

}  // namespace kestrelon
