// A stand-in for an installer or a browser, started by the shell through ShellExecuteW:
// appends its arguments (after element 0), one UTF-8 line each, then "end", to the file
// named by KESTRELON_RECORD. It shows nothing and installs nothing.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"KESTRELON_RECORD", path, MAX_PATH) == 0) return 2;
    FILE* out = _wfopen(path, L"ab");
    if (out == nullptr) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", utf8(argv[i]).c_str());
    std::fprintf(out, "end\n");
    std::fclose(out);
    return 0;
}
