/*
 * Maps a package's leading bytes to a kind, and a kind to a fixed file name. Only prefixes are
 * compared, so a match does not show that the rest is well formed, and empty input matches
 * nothing.
 */
#include "updates/package_kind.h"

#include "platform/system_traits.h"

namespace kestrelon {

std::optional<PackageKind> recognise_package(std::string_view package) {
    using namespace std::string_view_literals;
    if (package.starts_with("PK\x03\x04"sv)) return PackageKind::zip;
    if (package.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::msi;
    if (package.starts_with("MZ"sv)) return PackageKind::executable;
    if (platform::unix_update_packages) {
        // The literal is split because E is a hex digit and would otherwise join the \x7F escape.
        if (package.starts_with("\x7F" "ELF"sv)) return PackageKind::elf;
        if (package.starts_with("#!"sv)) return PackageKind::script;
    }
    return std::nullopt;
}

std::string package_file_name(PackageKind kind) {
    switch (kind) {
        case PackageKind::zip: return "kestrelon-update.zip";
        case PackageKind::msi: return "kestrelon-setup.msi";
        case PackageKind::executable: return "kestrelon-setup.exe";
        case PackageKind::elf:
        case PackageKind::script: return "kestrelon-setup";
    }
    return "kestrelon-setup";
}

}  // namespace kestrelon
