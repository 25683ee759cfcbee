#pragma once
// ShellExecuteW and the texts of its failure codes (the values at or below 32 it returns).

#include <string>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform::win32 {

// The error text for a ShellExecuteW result code of 32 or less.
std::string shell_execute_error(int code);

// A single-threaded COM apartment without OLE 1 on the calling thread for as long as it
// lives, as the shell's calls ask of their callers (a handler may be a COM object, and
// DDE must not be used). A thread that has an apartment already keeps it unchanged. Only
// around a call: a thread in an apartment must pump messages, which workers that wait
// never do.
class ShellApartment {
public:
    ShellApartment();
    ~ShellApartment();
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;

private:
    bool entered_;
};

// "open" with SW_SHOW from any thread (in a ShellApartment); success once the system has
// started the file's handler.
Result<> shell_open(const std::wstring& file, const std::wstring& parameters);

}  // namespace kestrelon::platform::win32
