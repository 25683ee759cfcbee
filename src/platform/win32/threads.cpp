#include "platform/threads.h"

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "support/os_error.h"

namespace kestrelon::platform {

namespace {

unsigned __stdcall run_worker(void* raw) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
    (*work)();
    return 0;
}

DWORD WINAPI run_work(void* raw) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
    (*work)();
    return 0;
}

}  // namespace

Result<> start_detached_thread(std::function<void()> work) {
    auto* owned = new std::function<void()>(std::move(work));
    // The C runtime's own start (it sets up its per-thread data), never winpthreads'
    // detached std::thread.
    SetLastError(ERROR_SUCCESS);
    uintptr_t thread = _beginthreadex(nullptr, 0, run_worker, owned, 0, nullptr);
    if (thread == 0) {
        // _beginthreadex leaves the system's code behind when CreateThread failed, and
        // only errno when it refused the call itself.
        DWORD code = GetLastError();
        int c_error = errno;
        delete owned;
        if (code != ERROR_SUCCESS) return fail(os_error(static_cast<int>(code)));
        return fail(std::string(std::strerror(c_error)) + " (os error " + std::to_string(c_error) + ")");
    }
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return {};
}

Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    auto* owned = new std::function<void()>(std::move(work));
    // Reserve (not commit) the stack, as a thread's main stack is.
    HANDLE thread = CreateThread(nullptr, stack_bytes, run_work, owned, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        auto error = last_os_error();
        delete owned;
        return fail(error);
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

}  // namespace kestrelon::platform
