/*
 * Signs and verifies Ed25519 messages through libcrypto, converts Base64 both ways and splits
 * minisign files into raw fields. Ed25519Key supplies the signatures and public key from which a
 * target builds its files. read_minisign takes finished files apart, decoding twice: the whole
 * file first, then each record line that file_lines yields. It looks at layout only, and whether a
 * signature holds is left to ed25519_valid.
 */
#pragma once
// A second Ed25519 implementation (OpenSSL's libcrypto) and a plain reading of the
// minisign file layout, for the signature targets to check the verifier against.

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string base64(std::string_view bytes) {
    // Each 3 bytes become 4 characters, rounded up, plus one for the NUL that EVP_EncodeBlock
    // appends: 74 bytes need 4 * 25 + 1 = 101. The call returns the length without that NUL, 100,
    // which the resize keeps.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Standard alphabet, padding optional; anything else refused.
inline std::optional<std::string> unbase64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = c == '\0' ? nullptr : std::char_traits<char>::find(alphabet, 64, c);
        if (at == nullptr) return std::nullopt;
        // New bits enter at the low end and a byte leaves once 8 are waiting. For "QQ", 16 and 16
        // give 1040 with 12 bits, so 1040 >> 4 emits 65, 'A', and the 4 bits left over are
        // dropped.
        buffer = (buffer << 6) | static_cast<unsigned>(at - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

inline std::string blake2b512(std::string_view data) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
               nullptr);
    digest.resize(size);
    return digest;
}

class Ed25519Key {
public:
    // seed32 must hold at least 32 bytes, since 32 are read whatever its size. The public key is
    // derived from it, so equal seeds give equal keys.
    explicit Ed25519Key(std::string_view seed32) {
        key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(seed32.data()), 32);
        public_.resize(32);
        std::size_t size = 32;
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(public_.data()), &size);
    }
    ~Ed25519Key() { EVP_PKEY_free(key_); }
    // The destructor frees key_, so a copy would free the same key twice.
    Ed25519Key(const Ed25519Key&) = delete;
    Ed25519Key& operator=(const Ed25519Key&) = delete;

    const std::string& public_key() const { return public_; }

    std::string sign(std::string_view message) const {
        std::string signature(64, '\0');
        std::size_t size = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing, which is also why the message
        // goes in whole, in one call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        return signature;
    }

private:
    EVP_PKEY* key_ = nullptr;
    std::string public_;
};

inline bool ed25519_valid(std::string_view public_key, std::string_view message, std::string_view signature) {
    // The calls below read 32 and 64 bytes whatever the views hold, so the lengths are settled
    // first.
    if (public_key.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(public_key.data()), 32);
    if (key == nullptr) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // EVP_DigestVerify may return a negative value on error, which would convert to true, hence
    // the comparison with 1.
    bool valid = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                 EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), 64,
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return valid;
}

// The lines of a minisign file, a CR before each line feed dropped.
inline std::vector<std::string> file_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    // A last line without a line feed still counts, while a final line feed adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines.
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct MinisignFiles {
    std::string key_algorithm, key_id, key;                       // from the public-key file
    std::string algorithm, signature_key_id, signature, trusted_comment, global_signature;  // from the .minisig
};

// Reads both files (each given as Base64 of the file's text) without judging them.
inline std::optional<MinisignFiles> read_minisign(std::string_view public_key_b64, std::string_view signature_b64) {
    auto key_text = unbase64(public_key_b64);
    auto sig_text = unbase64(signature_b64);
    if (!key_text || !sig_text) return std::nullopt;
    auto key_lines = file_lines(*key_text);
    auto sig_lines = file_lines(*sig_text);
    if (key_lines.size() < 2 || sig_lines.size() < 4) return std::nullopt;
    auto key_record = unbase64(key_lines[1]);
    auto sig_record = unbase64(sig_lines[1]);
    auto global = unbase64(sig_lines[3]);
    const std::string trusted = "trusted comment: ";
    // A key record is 2 + 8 + 32 = 42 bytes and a signature record 2 + 8 + 64 = 74, matching the
    // cuts below. The global signature may have any length here; ed25519_valid refuses all but 64.
    if (!key_record || key_record->size() != 42 || !sig_record || sig_record->size() != 74 || !global ||
        sig_lines[2].compare(0, trusted.size(), trusted) != 0)
        return std::nullopt;
    return MinisignFiles{key_record->substr(0, 2), key_record->substr(2, 8),   key_record->substr(10),
                         sig_record->substr(0, 2), sig_record->substr(2, 8),   sig_record->substr(10),
                         sig_lines[2].substr(trusted.size()), *global};
}

}  // namespace fuzz
