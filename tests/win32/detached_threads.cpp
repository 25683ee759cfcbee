// Two detached threads in a row, many times, while every core is kept busy: the first
// one ends at once, often before its creator has let go of it, and the second is then
// started. With mingw-w64's std::thread (winpthreads) the second can take over the record
// of the first and exit without running; with the system's threads, as the shell starts
// its workers (platform::start_detached_thread), it always runs.
//   detached_threads.exe native|std-thread ITERATIONS
// Prints "lost N of ITERATIONS"; exits 1 when a thread was lost, 2 on bad arguments.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace {

std::atomic<bool> spinning{true};

DWORD WINAPI spin(void*) {
    while (spinning.load(std::memory_order_relaxed)) {
    }
    return 0;
}

struct Ran {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    void one() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool wait_for(int wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [&] { return count >= wanted; });
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    bool native = std::strcmp(argv[1], "native") == 0;
    if (!native && std::strcmp(argv[1], "std-thread") != 0) return 2;
    int iterations = std::atoi(argv[2]);

    // The spinners are the system's threads, so they take no winpthreads record.
    std::vector<HANDLE> spinners;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        spinners.push_back(CreateThread(nullptr, 0, spin, nullptr, 0, nullptr));

    auto start = [native](std::function<void()> work) {
        if (native) return kestrelon::platform::start_detached_thread(std::move(work)).has_value();
        std::thread(std::move(work)).detach();
        return true;
    };
    Ran ran;
    int lost = 0, done = 0;
    for (; done < iterations && lost == 0; ++done) {
        if (!start([&ran] { ran.one(); }) || !start([&ran] { ran.one(); })) {
            std::printf("a thread could not be started\n");
            return 1;
        }
        if (!ran.wait_for(2 * (done + 1))) ++lost;
    }

    spinning = false;
    for (HANDLE spinner : spinners) {
        WaitForSingleObject(spinner, INFINITE);
        CloseHandle(spinner);
    }
    std::printf("lost %d of %d\n", lost, done);
    std::fflush(stdout);
    // A lost thread's record may still be in use: leave without running anything more.
    std::_Exit(lost == 0 ? 0 : 1);
}
