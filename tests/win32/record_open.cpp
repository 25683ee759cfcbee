// Stands in for the browser the system opens addresses with: appends its arguments, one
// line per start, to the file KESTRELON_RECORD_OPEN names (in UTF-8), then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"KESTRELON_RECORD_OPEN", path, MAX_PATH) == 0) return 2;
    std::wstring line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    line += L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), bytes, nullptr, nullptr);
    FILE* file = _wfopen(path, L"ab");
    if (file == nullptr) return 3;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return 0;
}
