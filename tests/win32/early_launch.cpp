// A later launch as quick as one can be: started before the shell, it hands its
// argument vector to the shell's pipe the moment the pipe exists, the way a launch that
// the user makes while the shell is still starting would, only without a launch's own
// start-up time. So the hand-over reaches the shell before its start has run.
// Usage: early_launch.exe [argument...] (the vector handed over is "kestrelon.exe" and
// these). Prints "waiting" once it looks for the pipe; exit 0 once the shell acknowledged
// the hand-over, 1 when no shell did within 60 s.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/hand_over_message.h"
#include "win32/instance_names.h"

namespace {

std::string utf8(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments{"kestrelon.exe"};
    for (int i = 1; i < argc; ++i) arguments.push_back(utf8(argv[i]));
    std::string frame = kestrelon::platform::encode_hand_over(arguments, "C:\\").value();

    std::wstring name = kestrelon::testing::instance_pipe_name(kestrelon::testing::shell_identifier);
    ULONGLONG deadline = GetTickCount64() + 60000;
    std::fputs("waiting\n", stdout);
    std::fflush(stdout);
    while (GetTickCount64() < deadline) {
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            Sleep(1);
            continue;
        }
        DWORD written = 0, read = 0;
        char ack = 0;
        bool acknowledged = WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
                            written == frame.size() && ReadFile(pipe, &ack, 1, &read, nullptr) && read == 1 && ack == 1;
        CloseHandle(pipe);
        return acknowledged ? 0 : 1;
    }
    return 1;
}
