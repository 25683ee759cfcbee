#pragma once
// UTF-8 (the core's text) to UTF-16 (the Windows API's) and back.

#include <string>
#include <string_view>

namespace kestrelon::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace kestrelon::platform::win32
