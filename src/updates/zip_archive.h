#pragma once
// Taking the installer out of a zip update package.

#include <string>
#include <string_view>

#include "support/result.h"
#include "updates/package_kind.h"

namespace kestrelon {

struct ExtractedInstaller {
    PackageKind kind;
    std::string bytes;
};

// The first file of the archive that is itself an installer (anything
// `recognise_package` knows except another zip). Stored and deflated entries are read;
// each is checked against its CRC-32. Fails with "invalid updater binary format" for a
// damaged archive or one without an installer.
Result<ExtractedInstaller> extract_installer(std::string_view archive);

}  // namespace kestrelon
