#pragma once
// Display scaling. The manifest declares no DPI awareness, so the process asks for it at
// run time: per-monitor (version 2) where the system has it, else the best it offers.
// Without it the system stretches the window's bitmap and the console is blurry.

#include <windows.h>

namespace kestrelon::platform::win32 {

// Call before the process creates any window.
void enable_dpi_awareness();

// The scale of the monitor the window is on (96 is 100 %).
UINT dpi_of(HWND window);

// `logical` pixels at `dpi`.
int scaled(int logical, UINT dpi);

// The outer size of a window of this style whose client area is `width` × `height`
// physical pixels at `dpi`.
SIZE window_size_for_client(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace kestrelon::platform::win32
