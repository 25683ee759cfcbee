#pragma once
// Building a Windows command line that CommandLineToArgvW (and the C runtime) split back
// into exactly the given arguments, and splitting one as CommandLineToArgvW does.

#include <string>
#include <string_view>
#include <vector>

namespace kestrelon::platform::win32 {

// Quotes one argument: backslashes are literal except before a quote, so they double
// there, and the quote itself is escaped.
std::wstring quote_argument(const std::wstring& argument);

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The arguments of `line`, program name first, split by CommandLineToArgvW's rules without
// loading shell32 (and with it user32 and gdi32), which a launch that shows nothing
// would otherwise pay for: the program name runs to the next quote when it starts with
// one, else to the first blank; after it, 2n backslashes before a quote give n and the
// quote opens or closes quoting, 2n+1 give n and a literal quote, other backslashes are
// literal, and inside quoting a doubled quote is a literal one that ends the quoting.
std::vector<std::wstring> split_command_line(std::wstring_view line);

}  // namespace kestrelon::platform::win32
