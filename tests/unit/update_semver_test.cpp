/*
 * SemVer is tested as the updater's notion of a version: what parse accepts, how to_string writes
 * it back, and how two versions compare. Text and order are separate matters, as build metadata
 * survives in the text but has no say in comparisons.
 */
#include <gtest/gtest.h>

#include "updates/semver.h"

namespace kestrelon {
namespace {

TEST(UpdateSemver, ParsesAndWritesTheCanonicalForm) {
    // Only the leading v is dropped. The last case is 2^64 - 1, the largest number an unsigned
    // 64-bit part can hold.
    const std::pair<const char*, const char*> cases[] = {
        {"0.2.3", "0.2.3"},
        {"v1.10.0", "1.10.0"},
        {"1.0.0-rc.1", "1.0.0-rc.1"},
        {"v2.0.0-alpha.beta+build.7", "2.0.0-alpha.beta+build.7"},
        {"1.0.0+20260101", "1.0.0+20260101"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
    };
    for (auto [text, canonical] : cases) {
        auto version = SemVer::parse(text);
        ASSERT_TRUE(version) << text;
        EXPECT_EQ(version->to_string(), canonical) << text;
    }
}

TEST(UpdateSemver, RefusesWhatIsNotASemanticVersion) {
    // Leading zeros are refused in the numbers and in numeric pre-release parts, one lowercase v
    // is the only prefix allowed, and 2^64 must fail rather than wrap to 0.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                             "1.2.3-a..b", "vv1.2.3", "V1.2.3", " 1.2.3", "1.2.3 ", "1.2.x", "-1.2.3",
                             "1.2.3-ä", "18446744073709551616.0.0"})
        EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
}

TEST(UpdateSemver, OrdersByPrecedence) {
    // Each is lower than the next; the pre-release chain is semver.org's own example.
    const char* ascending[] = {"0.2.2",        "0.2.3-rc.1",    "0.2.3",      "0.10.0",       "1.0.0-alpha",
                               "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                               "1.0.0-rc.1",   "1.0.0",         "2.0.0",      "10.0.0"};
    // Compares the 13 neighbouring pairs, both ways round. 0.2.3 before 0.10.0 and beta.2 before
    // beta.11 would fail if numbers were compared as text.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto lower = SemVer::parse(ascending[i]), higher = SemVer::parse(ascending[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(*higher, *lower) << ascending[i + 1] << " > " << ascending[i];
    }
}

TEST(UpdateSemver, IgnoresBuildMetadataAndTheLeadingV) {
    EXPECT_EQ(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b"));
    EXPECT_EQ(*SemVer::parse("v0.2.2"), *SemVer::parse("0.2.2"));
}

}  // namespace
}  // namespace kestrelon
