// Opens one address with the shell's real opener (ShellExecuteW) and prints "opened" or
// "error <text>", for tests/win32/update_prompt.test.sh.
// Usage: opener_probe.exe <address>
#include <cstdio>

#include "platform/win32/windows_backend.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto opened = kestrelon::platform::make_win32_opener()->open_url(argv[1]);
    std::printf("%s\n", opened ? "opened" : ("error " + opened.error().text).c_str());
    return 0;
}
