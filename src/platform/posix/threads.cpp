#include "platform/threads.h"

#include <pthread.h>

#include <memory>

#include "support/os_error.h"

namespace kestrelon::platform {

namespace {

void* run_work(void* raw) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
    (*work)();
    return nullptr;
}

// Starts `work` on a thread made with the attributes `configure` sets (an error number
// when it cannot); the thread owns `work` from then on.
Result<pthread_t> start_with(int (*configure)(pthread_attr_t&, std::size_t), std::size_t value,
                             std::function<void()> work) {
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0) return fail(os_error(rc));
    if (int rc = configure(attributes, value); rc != 0) {
        pthread_attr_destroy(&attributes);
        return fail(os_error(rc));
    }
    auto* owned = new std::function<void()>(std::move(work));
    pthread_t thread;
    int rc = pthread_create(&thread, &attributes, run_work, owned);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        delete owned;
        return fail(os_error(rc));
    }
    return thread;
}

}  // namespace

Result<> start_detached_thread(std::function<void()> work) {
    // Detached from its creation: nothing is left to do once it has started.
    auto detached = [](pthread_attr_t& attributes, std::size_t) {
        return pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    };
    auto started = start_with(detached, 0, std::move(work));
    if (!started) return fail(started.error());
    return {};
}

Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    auto sized = [](pthread_attr_t& attributes, std::size_t bytes) { return pthread_attr_setstacksize(&attributes, bytes); };
    auto started = start_with(sized, stack_bytes, std::move(work));
    if (!started) return fail(started.error());
    pthread_join(*started, nullptr);
    return {};
}

}  // namespace kestrelon::platform
