#include "platform/win32/command_line.h"

namespace kestrelon::platform::win32 {

std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes before the closing quote would escape it.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = quote_argument(program);
    for (const auto& argument : arguments) {
        line.push_back(L' ');
        line += quote_argument(argument);
    }
    return line;
}

std::vector<std::wstring> split_command_line(std::wstring_view line) {
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    std::wstring program;
    if (!line.empty() && line[0] == L'"') {
        std::size_t end = line.find(L'"', 1);
        program = line.substr(1, end == std::wstring_view::npos ? std::wstring_view::npos : end - 1);
        at = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        while (at < line.size() && !blank(line[at])) program.push_back(line[at++]);
    }
    arguments.push_back(std::move(program));
    for (;;) {
        while (at < line.size() && blank(line[at])) ++at;
        if (at >= line.size()) break;
        std::wstring argument;
        bool quoted = false;
        std::size_t backslashes = 0;
        for (; at < line.size(); ++at) {
            wchar_t c = line[at];
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"') {
                argument.append(backslashes / 2, L'\\');
                bool escaped = backslashes % 2 == 1;
                backslashes = 0;
                if (escaped) {
                    argument.push_back(L'"');
                } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument.push_back(L'"');
                    quoted = false;
                    ++at;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            argument.append(backslashes, L'\\');
            backslashes = 0;
            if (blank(c) && !quoted) break;
            argument.push_back(c);
        }
        argument.append(backslashes, L'\\');
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace kestrelon::platform::win32
