#pragma once
// Standard Base64 (RFC 4648, "+/" alphabet) decoding, as minisign and the update
// settings write it.

#include <optional>
#include <string>
#include <string_view>

namespace kestrelon {

// The decoded bytes, or nothing for text outside the alphabet or with bad padding.
// Padding may be left off; whitespace is not allowed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kestrelon
