// Plays another user's shell for a later launch: it holds the shell's single-instance
// mutex and serves a pipe under the shell's name, but its process object admits nobody
// (as another user's process admits only that user), so a launch cannot read who serves
// the pipe. Usage: foreign_pipe_server.exe SECONDS. Prints "serving" once it listens,
// then, after SECONDS, "received N" with the bytes a client sent it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/instance_names.h"

namespace {

// An empty, protected DACL on this process: nobody may open it, this user included.
bool admit_nobody() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &descriptor, nullptr)) return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    DWORD set = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                nullptr);
    LocalFree(descriptor);
    return set == ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD seconds = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 10;
    if (!admit_nobody()) return 2;
    using namespace kestrelon::testing;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, instance_mutex_name(shell_identifier).c_str());
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
    std::wstring name = instance_pipe_name(shell_identifier);
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 4;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(pipe, &overlapped);
    std::fputs("serving\n", stdout);
    std::fflush(stdout);

    ULONGLONG deadline = GetTickCount64() + seconds * 1000ULL;
    auto left = [&] { ULONGLONG now = GetTickCount64(); return now >= deadline ? 0UL : static_cast<DWORD>(deadline - now); };
    unsigned long long received = 0;
    if (WaitForSingleObject(overlapped.hEvent, left()) == WAIT_OBJECT_0 || GetLastError() == ERROR_PIPE_CONNECTED) {
        char buffer[4096];
        for (;;) {
            ResetEvent(overlapped.hEvent);
            DWORD got = 0;
            if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) break;
            if (WaitForSingleObject(overlapped.hEvent, left()) != WAIT_OBJECT_0) {
                CancelIo(pipe);
                GetOverlappedResult(pipe, &overlapped, &got, TRUE);
                received += got;
                break;
            }
            if (!GetOverlappedResult(pipe, &overlapped, &got, FALSE) || got == 0) break;
            received += got;
        }
    }
    Sleep(left());
    std::printf("received %llu\n", received);
    CloseHandle(pipe);
    CloseHandle(mutex);
    return 0;
}
