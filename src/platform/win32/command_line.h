#pragma once
// Building a Windows command line that CommandLineToArgvW (and the C runtime) split back
// into exactly the given arguments.

#include <string>
#include <vector>

namespace kestrelon::platform::win32 {

// Quotes one argument: backslashes are literal except before a quote, so they double
// there, and the quote itself is escaped.
std::wstring quote_argument(const std::wstring& argument);

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace kestrelon::platform::win32
