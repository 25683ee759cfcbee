#pragma once
// ShellExecuteW and the texts of its failure codes (the values at or below 32 it returns).

#include <string>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform::win32 {

// The error text for a ShellExecuteW result code of 32 or less.
std::string shell_execute_error(int code);

// "open" with SW_SHOW; success once the system has started the file's handler.
Result<> shell_open(const std::wstring& file, const std::wstring& parameters);

}  // namespace kestrelon::platform::win32
