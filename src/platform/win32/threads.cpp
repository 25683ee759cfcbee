#include "platform/threads.h"

#include <windows.h>

#include <memory>

#include "support/os_error.h"

namespace kestrelon::platform {

namespace {
DWORD WINAPI run_work(void* raw) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
    (*work)();
    return 0;
}
}  // namespace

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
