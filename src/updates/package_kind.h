#pragma once
// Recognising an update package by its first bytes.

#include <optional>
#include <string>
#include <string_view>

namespace kestrelon {

enum class PackageKind {
    zip,         // an archive holding the installer
    msi,         // a Windows Installer package
    executable,  // a Windows setup executable (PE)
    elf,         // a Linux installer executable
    script,      // a Linux installer script ("#!")
};

// The kind of `package`, or nothing for bytes that are none of them. The Linux kinds
// are recognised only in Linux builds, the Windows ones everywhere (a zip or MSI is
// never run directly on Linux, but telling them apart gives a clearer error).
std::optional<PackageKind> recognise_package(std::string_view package);

// The file name the package is written under before the installer is started.
std::string package_file_name(PackageKind kind);

}  // namespace kestrelon
