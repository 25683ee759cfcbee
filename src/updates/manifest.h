#pragma once
// The update manifest a release publishes: its version and, per platform, the
// package's address and minisign signature.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "updates/semver.h"

namespace kestrelon {

struct ReleaseManifest {
    SemVer version;
    std::string url;        // the package's download address
    std::string signature;  // Base64 of the package's .minisig file
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
};

// The platform key this build looks up in "platforms": "linux-x86_64", "windows-x86_64".
std::string_view manifest_platform_key();

// Reads {"version", "notes"?, "pub_date"?, "platforms": {key: {"url", "signature"}}} or
// the flat {"version", "url", "signature"} for `platform`.
Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform);

}  // namespace kestrelon
