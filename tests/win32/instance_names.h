// The names the single-instance facility gives its mutex and pipe, made here the plain
// way, for tests and helpers that play a shell or a launch beside the real one.
// Header-only: the helper executables link nothing of the tests.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace kestrelon::testing {

// This process's user as an SID string ("S-1-5-21-…").
inline std::wstring user_sid_text() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

inline std::wstring instance_mutex_name(const std::string& identifier) {
    return L"Local\\" + std::wstring(identifier.begin(), identifier.end()) + L"-" + user_sid_text();
}

inline std::wstring instance_pipe_name(const std::string& identifier) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::wstring(identifier.begin(), identifier.end()) + L"-" + user_sid_text() + L"-" +
           std::to_wstring(session);
}

// The shell's own identifier.
inline constexpr const char* shell_identifier = "com.kestrelon.desktop";

}  // namespace kestrelon::testing
