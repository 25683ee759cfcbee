/*
 * Turns a Windows error code into one line of UTF-8 text that ends with the code.
 */
#include "support/os_error.h"

#include <string>

#include <windows.h>

namespace kestrelon {

Error os_error(int code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a new buffer's address through this argument, hence
    // the cast; that buffer must go back through LocalFree.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length > 0 && buffer != nullptr) {
        // System messages end in "\r\n"; the error text is one line.
        while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
            --length;
        }
        // The first call only measures. The length is passed explicitly, so no terminator is
        // counted.
        int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
    }
    if (buffer != nullptr) LocalFree(buffer);
    if (message.empty()) message = "Unknown error";
    return Error{message + " (os error " + std::to_string(code) + ")"};
}

// Call this straight after the failure, before another system call replaces the thread's error
// code.
Error last_os_error() { return os_error(static_cast<int>(GetLastError())); }

}  // namespace kestrelon
