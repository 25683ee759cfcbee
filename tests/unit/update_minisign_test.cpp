/*
 * These tests drive the update verifier's three entry points: verify_minisign over a package, a
 * public key and a signature, signed_version over the trusted comment it returns, and
 * decode_base64 beneath both texts. The fixture signs a sample package with a generated key, and
 * the tests then change one input at a time and expect a refusal. A good signature yields its
 * trusted comment; a bad one yields a single fixed error text, whichever check failed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "updates/base64.h"
#include "updates/minisign.h"
#include "updates/signing_fixture.h"

namespace kestrelon {
namespace {

using testing::SigningKey;
using testing::TempFolder;
using testing::encode_base64;

class UpdateMinisign : public ::testing::Test {
protected:
    // Declared before key because members are initialised in declaration order and key needs
    // folder.path.
    TempFolder folder;
    SigningKey key{folder.path, "release"};
    // The package holds 1000 zero bytes with text after them, so code that treated it as a C
    // string would stop early and miss the tail.
    std::string package = std::string("#!/bin/sh\necho installing\n") + std::string(1000, '\0') + "end";
};

TEST_F(UpdateMinisign, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
    // Success returns the trusted comment itself, which is where the signed version number
    // travels; signed_version reads it from there.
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
    // Index 5 is the 'n' of "/bin", which becomes 'o': the length stays the same and one bit
    // differs.
    tampered[5] ^= 1;
    SigningKey other(folder.path, "other");

    // The trusted comment rewritten in the signature text: only the global signature
    // can tell.
    auto text = *decode_base64(signature);
    auto at = text.find("version:0.2.3");
    ASSERT_NE(at, std::string::npos);
    // Both strings are 13 characters long, so the rest of the signature text keeps its content and
    // position.
    text.replace(at, 13, "version:9.9.9");
    auto reencoded_path = folder.path / "altered.minisig";
    testing::write_file(reencoded_path, text);
    auto altered = testing::base64_of_file(reencoded_path);

    // Every case must give the same error text, whether the input is malformed, mismatched or
    // forged. "Truncated package" drops only the final 'd', and "key as signature" is well-formed
    // Base64 holding the wrong kind of record.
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

// Every single-bit flip in the binary lines of the key and of the signature (algorithm,
// key id, key, signature, global signature) is refused: no byte goes unchecked.
TEST_F(UpdateMinisign, RefusesEverySingleBitFlipInTheKeyAndTheSignature) {
    const auto signature = key.sign_release(package, "0.2.3");
    // The untouched inputs must pass first, otherwise the refusals below would prove nothing about
    // the flips.
    ASSERT_TRUE(verify_minisign(package, key.pubkey, signature));

    // The texts split into lines, with the Base64 lines to flip in decoded.
    auto split = [](const std::string& encoded) {
        std::vector<std::string> lines;
        std::string text = *decode_base64(encoded);
        for (std::size_t at = 0; at < text.size();) {
            // For a last line without a newline, end is npos and substr clamps the length to what
            // remains. A final newline adds no empty line, since at then equals the size.
            auto end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    };
    // Ends every line with a newline, so split followed by join restores the encoding only for
    // texts that end in one.
    auto join = [](std::vector<std::string> lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return encode_base64(text);
    };
    const auto key_lines = split(key.pubkey);
    const auto signature_lines = split(signature);
    ASSERT_EQ(join(key_lines), key.pubkey);  // the round trip itself is sound
    ASSERT_EQ(join(signature_lines), signature);

    struct Target {
        const char* name;
        bool in_key;
        std::size_t line;
    };
    int tried = 0;
    for (const auto& [name, in_key, line] :
         {Target{"key record", true, 1}, Target{"signature record", false, 1}, Target{"global signature", false, 3}}) {
        // A fresh copy for each target, so flips made in one record never carry over into the
        // next.
        auto lines = in_key ? key_lines : signature_lines;
        const auto record = *decode_base64(lines[line]);
        for (std::size_t byte = 0; byte < record.size(); ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                // Starts again from the intact record each time, so exactly one bit differs from
                // the signed original.
                auto flipped = record;
                flipped[byte] = static_cast<char>(flipped[byte] ^ (1 << bit));
                lines[line] = encode_base64(flipped);
                auto result = in_key ? verify_minisign(package, join(lines), signature)
                                     : verify_minisign(package, key.pubkey, join(lines));
                ++tried;
                // EXPECT rather than ASSERT lets the scan go on and list every accepted flip; the
                // guard below keeps error() from being read on a success.
                EXPECT_FALSE(result) << name << ": byte " << byte << " bit " << bit;
                if (!result) {
                    EXPECT_EQ(result.error().text, "The signature verification failed");
                }
            }
        }
    }
    // The key record is 2 + 8 + 32 bytes, the signature record 2 + 8 + 64 and the global signature
    // 64, so 1440 flips. A record that decoded short would otherwise pass with fewer attempts.
    EXPECT_EQ(tried, (42 + 74 + 64) * 8);  // every bit of the three records was tried
}

TEST(UpdateSignedVersion, ReadsTheVersionFieldOfTheTrustedComment) {
    // The field may stand anywhere, but its name must begin the field: "file:version:0.2.3" is a
    // file field whose value merely contains the word.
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
    // Missing padding is accepted above, yet misplaced padding, whitespace and a lone character
    // are not. "aGl=" differs from "aGk=" only in its unused low bits: 'l' is 37, binary 100101,
    // whose last two bits belong to no byte and must be zero.
    for (const char* bad : {"aGVsbG8=\n", "a", "aGk=aGk=", "aG=k", "aGVs bG8=", "aGl=", "====", "aGVsbG8*"})
        EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace kestrelon
