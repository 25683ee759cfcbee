// Reads nothing until a given file exists (or 30 s pass), then copies its standard input
// to its standard output byte for byte: a child that stops reading for a while.
// Usage: late_reader.exe PATH
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    for (int i = 0; i < 600 && GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    static char buffer[65536];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD done = 0, put = 0; done < got; done += put) {
            if (!WriteFile(out, buffer + done, got - done, &put, nullptr)) return 3;
        }
    }
    return 0;
}
