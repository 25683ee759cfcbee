// The minisign verifier on arbitrary key, signature and data.
//
// Input: the public key (Base64 of the key file), a line feed, the signature (Base64
// of the .minisig file), a line feed, then the signed data to the end.
//
// Checked: nothing crashes; every refusal is the one failure text; and an acceptance
// is only ever given for a real signature: a plain reading of both files, checked by
// a second Ed25519 implementation, must find the data signed by that key and the
// trusted comment bound to the signature, and the comment returned must be that one.

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "minisign_oracle.h"
#include "updates/minisign.h"

using namespace kestrelon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    auto first = input.find('\n');
    if (first == std::string_view::npos) return 0;
    auto second = input.find('\n', first + 1);
    if (second == std::string_view::npos) return 0;
    std::string_view public_key = input.substr(0, first);
    std::string_view signature = input.substr(first + 1, second - first - 1);
    std::string_view data = input.substr(second + 1);

    auto verified = verify_minisign(data, public_key, signature);
    if (!verified) {
        FUZZ_CHECK(verified.error().text == signature_failed_text, verified.error().text);
        return 0;
    }

    auto files = fuzz::read_minisign(public_key, signature);
    FUZZ_CHECK(files.has_value(), "accepted files that do not read as minisign files: " + fuzz::show(input));
    FUZZ_CHECK(files->key_algorithm == "Ed" && files->key_id == files->signature_key_id, fuzz::show(input));
    FUZZ_CHECK(files->algorithm == "ED" || files->algorithm == "Ed", fuzz::show(input));
    std::string message = files->algorithm == "ED" ? fuzz::blake2b512(data) : std::string(data);
    FUZZ_CHECK(fuzz::ed25519_valid(files->key, message, files->signature),
               "accepted a signature the second implementation refuses: " + fuzz::show(input));
    FUZZ_CHECK(fuzz::ed25519_valid(files->key, files->signature + files->trusted_comment, files->global_signature),
               "accepted a trusted comment the second implementation refuses: " + fuzz::show(input));
    FUZZ_CHECK(*verified == files->trusted_comment, fuzz::show(*verified));
    return 0;
}
