#pragma once
// Checks minisign signatures (Ed25519; the prehashed "ED" form over BLAKE2b-512 and
// the legacy "Ed" form) so releases can be signed with the stock minisign tool.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrelon {

inline constexpr const char* signature_failed_text = "The signature verification failed";

// Verifies `data` against a signature made by the key. `public_key` is Base64 of the
// minisign public-key file text, `signature` Base64 of the .minisig file text. Checks
// the key id, the signature of the data and the global signature over the trusted
// comment. Returns the trusted comment; every failure is `signature_failed_text`.
Result<std::string> verify_minisign(std::string_view data, std::string_view public_key, std::string_view signature);

// The value of the `version:` field among the trusted comment's tab-separated fields.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace kestrelon
