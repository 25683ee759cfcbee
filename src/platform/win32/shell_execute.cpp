#include "platform/win32/shell_execute.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "support/os_error.h"

namespace kestrelon::platform::win32 {

std::string shell_execute_error(int code) {
    switch (code) {
        case 0: return "the system is out of memory or resources";
        case 2: case 3: case 5: case 8: case 11: return os_error(code).text;
        case 26: return "a sharing violation occurred";
        case 27: case 31: return "no application is associated with the installer";
        case 28: case 29: case 30: return "the DDE transaction failed";
        case 32: return "the specified DLL was not found";
        default: return "ShellExecuteW failed with code " + std::to_string(code);
    }
}

// S_FALSE (an apartment of the same kind was there) counts as well, and is balanced too;
// RPC_E_CHANGED_MODE (the thread is in another kind) is left alone.
ShellApartment::ShellApartment()
    : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ShellApartment::~ShellApartment() {
    if (entered_) CoUninitialize();
}

Result<> shell_open(const std::wstring& file, const std::wstring& parameters) {
    ShellApartment apartment;
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOW));
    if (result > 32) return {};
    return fail(shell_execute_error(static_cast<int>(result)));
}

}  // namespace kestrelon::platform::win32
