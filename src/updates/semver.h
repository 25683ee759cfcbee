#pragma once
// Semantic versions (semver.org 2.0.0): parsing, precedence and the canonical text.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrelon {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;                     // kept for the text, ignored by precedence

    // "1.2.3", "v1.2.3-rc.1+build.5"; a single leading "v" is allowed.
    static Result<SemVer> parse(std::string_view text);

    // Precedence: build metadata does not count; a pre-release sorts before its release;
    // numeric identifiers compare as numbers and before alphanumeric ones.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

    // "1.2.3-rc.1+build.5", without the "v".
    std::string to_string() const;
};

}  // namespace kestrelon
