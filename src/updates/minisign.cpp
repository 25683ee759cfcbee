/*
 * Checks a minisign signature with libgcrypt in two stages: the data, or its digest, against the
 * first signature, then the trusted comment against the global one. verify_minisign drives this
 * and makes libgcrypt ready before anything else, then parses key and signature, compares their
 * key ids and verifies. Both inputs are Base64 twice over: the outer layer yields the file's text,
 * and single lines inside it decode to raw records. signed_version reads the comment afterwards;
 * its answer means something only for a comment that verify_minisign returned.
 */
#include "updates/minisign.h"

#include <gcrypt.h>

#include <array>
#include <mutex>
#include <vector>

#include "updates/base64.h"

namespace kestrelon {
namespace {

constexpr std::size_t key_id_size = 8;
constexpr std::size_t key_size = 32;
constexpr std::size_t signature_size = 64;
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Both strings hold raw bytes rather than text, with the lengths parse_public_key has checked, so
// they may contain zero bytes.
struct PublicKey {
    std::string key_id;
    std::string key;
};

struct Signature {
    bool prehashed = false;
    std::string key_id;
    std::string signature;
    std::string trusted_comment;
    std::string global_signature;
};

// The lines of a minisign file; a final line feed ends the last line, and CR LF
// endings are tolerated because such files pass through editors.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into the caller's text, which must outlive them. "a\r\nb\n" gives "a"
    // and "b", but "a\n\n" gives "a" and an empty line, so an extra blank line at the end fails
    // the callers' exact line counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
        // never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<PublicKey> parse_public_key(std::string_view encoded) {
    auto text = decode_base64(encoded);
    if (!text) return std::nullopt;
    auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment: ")) return std::nullopt;
    auto record = decode_base64(lines[1]);
    // The record is a two-byte algorithm mark, the key id and the key: 2 + 8 + 32 = 42 bytes. Only
    // an exact length passes, so the slices below need no checks of their own.
    if (!record || record->size() != 2 + key_id_size + key_size || !record->starts_with("Ed")) return std::nullopt;
    return PublicKey{record->substr(2, key_id_size), record->substr(2 + key_id_size)};
}

std::optional<Signature> parse_signature(std::string_view encoded) {
    auto text = decode_base64(encoded);
    if (!text) return std::nullopt;
    auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(trusted_prefix))
        return std::nullopt;
    auto record = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // Here the record is 2 + 8 + 64 = 74 bytes, while the global signature is a bare 64.
    // ed25519_verify reads both signatures at fixed offsets and relies on these lengths.
    if (!record || record->size() != 2 + key_id_size + signature_size || !global || global->size() != signature_size)
        return std::nullopt;
    Signature signature;
    auto algorithm = record->substr(0, 2);
    if (algorithm == "ED") signature.prehashed = true;
    else if (algorithm != "Ed") return std::nullopt;
    signature.key_id = record->substr(2, key_id_size);
    signature.signature = record->substr(2 + key_id_size);
    // The prefix is cut off because the global signature covers only the text after it; keeping it
    // would make the second check fail.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    signature.global_signature = *global;
    return signature;
}

void initialise_gcrypt() {
    // libgcrypt wants its version check before other calls and its settings before initialisation
    // is declared finished. call_once keeps that order when several threads verify at the same
    // time.
    static std::once_flag once;
    std::call_once(once, [] {
        // Only public keys are handled here, so no secure memory is needed.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Owns one libgcrypt expression, so the early returns in ed25519_verify leak nothing; one that was
// never built stays null, which the release accepts.
struct Sexp {
    gcry_sexp_t value = nullptr;
    ~Sexp() { gcry_sexp_release(value); }
};

// RFC 8032 requires S < L, the group order; without the check S + L verifies as well.
bool is_reduced_scalar(std::string_view s) {
    static constexpr unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // The numbers are little-endian, so the walk starts at the most significant byte and the first
    // difference decides: a top byte of 0x0f is below 0x10 and passes at once. Equality falls
    // through to false, as S must be strictly smaller.
    for (std::size_t i = 32; i-- > 0;) {
        auto byte = static_cast<unsigned char>(s[i]);
        if (byte != order[i]) return byte < order[i];
    }
    return false;
}

bool ed25519_verify(std::string_view key, std::string_view message, std::string_view signature) {
    // The signature is R in bytes 0 to 31 and S in bytes 32 to 63; the caller must pass all 64.
    if (!is_reduced_scalar(signature.substr(32))) return false;
    Sexp public_key, data, sig;
    if (gcry_sexp_build(&public_key.value, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0)
        return false;
    if (gcry_sexp_build(&data.value, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    if (gcry_sexp_build(&sig.value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    return gcry_pk_verify(sig.value, data.value, public_key.value) == 0;
}

}  // namespace

Result<std::string> verify_minisign(std::string_view data, std::string_view public_key, std::string_view signature) {
    initialise_gcrypt();
    auto key = parse_public_key(public_key);
    auto sig = parse_signature(signature);
    if (!key || !sig || key->key_id != sig->key_id) return fail(signature_failed_text);

    std::string digest;
    if (sig->prehashed) {
        digest.resize(gcry_md_get_algo_dlen(GCRY_MD_BLAKE2B_512));
        gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
        // From here data views digest, which is why digest is declared outside this block: it has
        // to live until the check below. The legacy form skips this and verifies the data itself.
        data = digest;
    }
    if (!ed25519_verify(key->key, data, sig->signature)) return fail(signature_failed_text);

    // The global signature binds the trusted comment to this very signature.
    std::string global_message = sig->signature + sig->trusted_comment;
    if (!ed25519_verify(key->key, global_message, sig->global_signature)) return fail(signature_failed_text);
    return sig->trusted_comment;
}

// The first matching field wins: "timestamp:1\tversion:1.2.3" gives "1.2.3". A bare "version:"
// gives an empty string, which differs from having no such field.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    for (;;) {
        auto end = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, end);
        if (field.starts_with("version:")) return std::string(field.substr(8));
        if (end == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(end + 1);
    }
}

}  // namespace kestrelon
