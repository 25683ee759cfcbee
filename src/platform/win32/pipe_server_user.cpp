/*
 * Finds out who serves a named pipe by going from the pipe to the server's process id, from there
 * to the process's token and on to the SID in it. A step that fails ends the check with an error,
 * which stays distinct from a plain mismatch.
 */
#include "platform/win32/pipe_server_user.h"

#include "support/os_error.h"

namespace kestrelon::platform::win32 {
namespace {

// Closes a handle when it goes out of scope.
struct Owned {
    HANDLE handle = nullptr;
    ~Owned() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

Result<std::string> process_user_sid(HANDLE process) {
    Owned token;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token.handle)) return fail(last_os_error());
    DWORD size = 0;
    // This call is expected to fail and only reports the size needed, so the size is tested and
    // not the return value.
    GetTokenInformation(token.handle, TokenUser, nullptr, 0, &size);
    if (size == 0) return fail(last_os_error());
    std::string buffer(size, '\0');
    if (!GetTokenInformation(token.handle, TokenUser, buffer.data(), size, &size)) return fail(last_os_error());
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid)) return fail("the token's user is not a valid SID");
    DWORD length = GetLengthSid(sid);
    // The SID lies inside the token buffer, which ends with this function, so the caller gets a
    // copy.
    std::string copy(length, '\0');
    if (!CopySid(length, copy.data(), sid)) return fail(last_os_error());
    return copy;
}

bool same_user(PSID a, PSID b) {
    // EqualSid is undefined for an invalid SID, so both are checked first.
    return a != nullptr && b != nullptr && IsValidSid(a) && IsValidSid(b) && EqualSid(a, b);
}

Result<bool> pipe_served_by(HANDLE pipe, PSID user) {
    if (user == nullptr || !IsValidSid(user)) return fail("no user to compare its server with");
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) return fail(last_os_error());
    // Limited information is all that reading the process's token needs.
    Owned process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server)};
    if (process.handle == nullptr) return fail(last_os_error());
    auto server_user = process_user_sid(process.handle);
    if (!server_user) return fail(server_user.error());
    return same_user(server_user->data(), user);
}

}  // namespace kestrelon::platform::win32
