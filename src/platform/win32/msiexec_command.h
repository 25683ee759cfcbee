#pragma once
// Starting a Windows Installer package. msiexec takes none of a setup executable's
// options ("--mode=passive --update -- …" would only bring up its usage box), so the
// install mode becomes msiexec's display option and the whole argument vector travels
// as one command line in a public property, for the package's own actions to read.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrelon::platform::win32 {

inline constexpr wchar_t installer_arguments_property[] = L"KESTRELON_INSTALLER_ARGUMENTS";

// A ".msi" file, in any case.
bool is_windows_installer_package(const std::filesystem::path& file);

// msiexec's parameters: /i "<package>", the display option for "--mode=…" (passive,
// quiet, basicUi; none for another or no mode), then the property.
std::wstring msiexec_parameters(const std::wstring& package, const std::vector<std::wstring>& arguments);

}  // namespace kestrelon::platform::win32
