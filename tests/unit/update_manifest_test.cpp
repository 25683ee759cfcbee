/*
 * Checks how parse_release_manifest turns JSON text and a platform name into a version, an
 * address, a signature and optional notes and date. It accepts two layouts: a "platforms" map,
 * from which the named entry is taken, and a flat one with the address and signature at the top
 * level. Incomplete or mistyped input must give an error result, not a partly filled manifest.
 */
#include <gtest/gtest.h>

#include "updates/manifest.h"

namespace kestrelon {
namespace {

TEST(UpdateManifest, ReadsThePlatformEntryOfANestedManifest) {
    auto manifest = parse_release_manifest(R"({
        "version": "v0.2.3", "notes": "Fixes", "pub_date": "2026-12-01T00:00:00Z",
        "platforms": {
            "windows-x86_64": {"url": "https://example.test/setup.exe", "signature": "d2lu"},
            "linux-x86_64": {"url": "https://example.test/setup", "signature": "bGlu"}}})",
                                           "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error().text;
    // The leading "v" of "v0.2.3" is accepted and dropped.
    EXPECT_EQ(manifest->version.to_string(), "0.2.3");
    // The Linux entry stands second in the text, so simply taking the first one would fail here.
    EXPECT_EQ(manifest->url, "https://example.test/setup");
    EXPECT_EQ(manifest->signature, "bGlu");
    EXPECT_EQ(manifest->notes, "Fixes");
    EXPECT_EQ(manifest->pub_date, "2026-12-01T00:00:00Z");

    auto windows = parse_release_manifest(R"({"version": "0.2.3", "platforms": {
        "windows-x86_64": {"url": "https://example.test/setup.exe", "signature": "d2lu"}}})",
                                          "windows-x86_64");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->url, "https://example.test/setup.exe");
    // Missing notes and date are left empty and are no error.
    EXPECT_FALSE(windows->notes);
    EXPECT_FALSE(windows->pub_date);
}

// A flat manifest names no platform, so the one asked for does not have to appear in it.
TEST(UpdateManifest, ReadsAFlatManifest) {
    auto manifest =
        parse_release_manifest(R"({"version": "1.0.0", "url": "https://example.test/p", "signature": "c2ln"})",
                               "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error().text;
    EXPECT_EQ(manifest->url, "https://example.test/p");
    EXPECT_EQ(manifest->signature, "c2ln");
}

// The first four texts are not a JSON object at all; the others spoil one thing in an otherwise
// usable manifest. Notes may be missing, but a number in their place is refused, and a "platforms"
// map without the platform asked for is no match.
TEST(UpdateManifest, RefusesIncompleteOrMalformedManifests) {
    const char* cases[] = {
        "",
        "{",
        "[]",
        R"("0.2.3")",
        R"({"url": "https://example.test/p", "signature": "c2ln"})",
        R"({"version": 3, "url": "https://example.test/p", "signature": "c2ln"})",
        R"({"version": "latest", "url": "https://example.test/p", "signature": "c2ln"})",
        R"({"version": "1.0.0", "signature": "c2ln"})",
        R"({"version": "1.0.0", "url": "https://example.test/p"})",
        R"({"version": "1.0.0", "url": "", "signature": "c2ln"})",
        R"({"version": "1.0.0", "url": "https://example.test/p", "signature": 5})",
        R"({"version": "1.0.0", "url": "https://example.test/p", "signature": "c2ln", "notes": 1})",
        R"({"version": "1.0.0", "platforms": {}})",
        R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "https://e.test/s", "signature": "c2ln"}}})",
        R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://e.test/s"}}})",
        R"({"version": "1.0.0", "platforms": []})",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_release_manifest(text, "linux-x86_64")) << text;
}

}  // namespace
}  // namespace kestrelon
