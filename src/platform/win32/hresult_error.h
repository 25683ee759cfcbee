#pragma once
// COM failures as one error text: the system's message and the code.

#include <windows.h>

#include "support/result.h"

namespace kestrelon::platform::win32 {

// A Win32 error wrapped in an HRESULT reads like any OS error ("… (os error 2)"); any
// other HRESULT is the system's message followed by " (HRESULT 0x80004005)".
Error hresult_error(HRESULT result);

}  // namespace kestrelon::platform::win32
