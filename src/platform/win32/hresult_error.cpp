/*
 * Builds an error's text from an HRESULT, through os_error for wrapped Win32 codes and the
 * system's message table for the rest.
 */
#include "platform/win32/hresult_error.h"

#include <cstdio>
#include <string>

#include "platform/win32/wide_text.h"
#include "support/os_error.h"

namespace kestrelon::platform::win32 {

Error hresult_error(HRESULT result) {
    // 0x80070002 has facility 7 (FACILITY_WIN32) and code 2, so os_error gets 2.
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return os_error(HRESULT_CODE(result));
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A failed lookup leaves the buffer null and the length 0, so the message is empty and becomes
    // "Unknown error" below.
    std::wstring message(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    char code[32];
    std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
    return Error{(message.empty() ? std::string("Unknown error") : narrow(message)) + code};
}

}  // namespace kestrelon::platform::win32
