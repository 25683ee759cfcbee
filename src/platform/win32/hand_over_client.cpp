// Overlapped I/O with a deadline throughout, so a running instance that has stopped
// reading holds a later launch only until its bound.

#include "platform/win32/hand_over_client.h"

#include <algorithm>

#include "platform/hand_over_frame.h"
#include "platform/win32/pipe_server_user.h"
#include "platform/win32/wide_text.h"

namespace kestrelon::platform::win32 {
namespace {

// One overlapped transfer of exactly `size` bytes on the client's pipe, by `deadline`.
bool transfer_by(HANDLE pipe, bool writing, void* data, DWORD size, ULONGLONG deadline) {
    auto* bytes = static_cast<char*>(data);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return false;
    bool done = true;
    while (size > 0) {
        ResetEvent(overlapped.hEvent);
        BOOL started = writing ? WriteFile(pipe, bytes, size, nullptr, &overlapped)
                               : ReadFile(pipe, bytes, size, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            done = false;
            break;
        }
        if (WaitForSingleObject(overlapped.hEvent, milliseconds_until(deadline)) != WAIT_OBJECT_0) {
            CancelIo(pipe);
        }
        DWORD moved = 0;
        if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE) || moved == 0) {
            done = false;
            break;
        }
        bytes += moved;
        size -= moved;
    }
    CloseHandle(overlapped.hEvent);
    return done;
}

}  // namespace

DWORD milliseconds_until(ULONGLONG deadline) {
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
}

HandOverOutcome send_hand_over(const std::wstring& pipe_name, PSID user, const std::string& frame, ULONGLONG deadline) {
    // Every instance may hold a peer for a moment: wait for one, a second at a time.
    if (!WaitNamedPipeW(pipe_name.c_str(), std::max<DWORD>(1, std::min<DWORD>(1000, milliseconds_until(deadline))))) {
        return {HandOverAttempt::unreachable};
    }
    HANDLE pipe = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return {HandOverAttempt::unreachable};
    // Nothing of this launch (its arguments, its working folder) goes to another user,
    // nor to a server whose user cannot be told.
    if (auto ours = pipe_served_by(pipe, user); !ours || !*ours) {
        CloseHandle(pipe);
        std::string name = narrow(pipe_name);
        return {HandOverAttempt::foreign,
                ours ? Error{"the pipe " + name + " belongs to another user"}
                     : Error{"the user of the pipe " + name + " could not be checked: " + ours.error().text}};
    }
    char ack = 0;
    // Writing only reads the buffer.
    bool delivered = transfer_by(pipe, true, const_cast<char*>(frame.data()), static_cast<DWORD>(frame.size()), deadline) &&
                     transfer_by(pipe, false, &ack, 1, deadline) && ack == hand_over_ack;
    CloseHandle(pipe);
    return {delivered ? HandOverAttempt::acknowledged : HandOverAttempt::unanswered};
}

}  // namespace kestrelon::platform::win32
