/*
 * Recognises a package by its extension and builds msiexec's parameter string from a setup
 * executable's arguments. The argument vector is read twice: once for the display option, once to
 * be quoted whole into the property value.
 */
#include "platform/win32/msiexec_command.h"

#include <cwctype>

#include "platform/win32/command_line.h"

namespace kestrelon::platform::win32 {
namespace {

// The first known mode wins and the scan stops at "--", so a mode given after it has no effect. An
// empty result adds no option.
std::wstring display_option(const std::vector<std::wstring>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == L"--") break;
        if (argument == L"--mode=passive") return L"/passive";  // progress only
        if (argument == L"--mode=quiet") return L"/quiet";
        if (argument == L"--mode=basicUi") return L"/qb";
    }
    return {};
}

}  // namespace

bool is_windows_installer_package(const std::filesystem::path& file) {
    auto extension = file.extension().wstring();
    for (auto& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".msi";
}

std::wstring msiexec_parameters(const std::wstring& package, const std::vector<std::wstring>& arguments) {
    std::wstring command_line;
    for (const auto& argument : arguments) {
        if (!command_line.empty()) command_line.push_back(L' ');
        command_line += quote_argument(argument);
    }
    // A property value is quoted, and a quote inside it is written twice.
    std::wstring value;
    // A command line of "a b" c becomes ""a b"" c, so its quotes cannot end the property value
    // early.
    for (wchar_t c : command_line) {
        value.push_back(c);
        if (c == L'"') value.push_back(L'"');
    }
    std::wstring parameters = L"/i \"" + package + L"\"";
    if (auto option = display_option(arguments); !option.empty()) parameters += L" " + option;
    parameters += L" ";
    parameters += installer_arguments_property;
    parameters += L"=\"" + value + L"\"";
    return parameters;
}

}  // namespace kestrelon::platform::win32
