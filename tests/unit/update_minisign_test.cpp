#include <gtest/gtest.h>

#include "updates/base64.h"
#include "updates/minisign.h"
#include "updates/signing_fixture.h"

namespace kestrelon {
namespace {

using testing::SigningKey;
using testing::TempFolder;

class UpdateMinisign : public ::testing::Test {
protected:
    TempFolder folder;
    SigningKey key{folder.path, "release"};
    std::string package = std::string("#!/bin/sh\necho installing\n") + std::string(1000, '\0') + "end";
};

TEST_F(UpdateMinisign, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
    auto trusted = verify_minisign(package, key.pubkey, key.sign_release(package, "0.2.3"));
    ASSERT_TRUE(trusted) << trusted.error().text;
    EXPECT_EQ(*trusted, "timestamp:1\tfile:package\tversion:0.2.3");

    auto legacy = verify_minisign(package, key.pubkey, key.sign(package, "legacy form", true));
    ASSERT_TRUE(legacy) << legacy.error().text;
    EXPECT_EQ(*legacy, "legacy form");
}

TEST_F(UpdateMinisign, RefusesATamperedPackageAnotherKeyAndAnAlteredComment) {
    auto signature = key.sign_release(package, "0.2.3");
    std::string tampered = package;
    tampered[5] ^= 1;
    SigningKey other(folder.path, "other");

    // The trusted comment rewritten in the signature text: only the global signature
    // can tell.
    auto text = *decode_base64(signature);
    auto at = text.find("version:0.2.3");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "version:9.9.9");
    auto reencoded_path = folder.path / "altered.minisig";
    testing::write_file(reencoded_path, text);
    auto altered = testing::base64_of_file(reencoded_path);

    const std::pair<const char*, Result<std::string>> cases[] = {
        {"tampered package", verify_minisign(tampered, key.pubkey, signature)},
        {"truncated package", verify_minisign(package.substr(0, package.size() - 1), key.pubkey, signature)},
        {"other key's signature", verify_minisign(package, key.pubkey, other.sign_release(package, "0.2.3"))},
        {"other public key", verify_minisign(package, other.pubkey, signature)},
        {"altered trusted comment", verify_minisign(package, key.pubkey, altered)},
        {"not Base64", verify_minisign(package, key.pubkey, "not base64!")},
        {"empty signature", verify_minisign(package, key.pubkey, "")},
        {"key as signature", verify_minisign(package, key.pubkey, key.pubkey)},
        {"signature as key", verify_minisign(package, signature, signature)},
    };
    for (const auto& [name, result] : cases) {
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().text, "The signature verification failed") << name;
    }
}

TEST(UpdateSignedVersion, ReadsTheVersionFieldOfTheTrustedComment) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"timestamp:1\tfile:x\tversion:0.2.3", "0.2.3"},
        {"version:1.0.0", "1.0.0"},
        {"version:1.0.0\tfile:x", "1.0.0"},
        {"timestamp:1\tfile:x", std::nullopt},
        {"timestamp:1 version:0.2.3", std::nullopt},  // fields are tab-separated only
        {"file:version:0.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [comment, version] : cases) EXPECT_EQ(signed_version(comment), version) << comment;
}

TEST(UpdateBase64, DecodesStrictly) {
    EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
    EXPECT_EQ(decode_base64("aGVsbG8"), "hello");
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64(""), "");
    for (const char* bad : {"aGVsbG8=\n", "a", "aGk=aGk=", "aG=k", "aGVs bG8=", "aGl=", "====", "aGVsbG8*"})
        EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace kestrelon
