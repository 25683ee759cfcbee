#pragma once
// What both platforms' domain to ASCII share: the ASCII rule, Punycode, and the checks
// of "xn--" labels that the system conversions (ICU before 76, Windows' IdnToAscii)
// leave out of today's UTS 46.

#include <optional>
#include <string>
#include <string_view>

namespace kestrelon::url_detail {

// True when every byte is ASCII. Domain to ASCII only lower-cases such a domain, its
// "xn--" labels included, whatever UTS 46 would make of them: the web has too many
// hosts whose "xn--" labels are no valid Punycode, or decode to something UTS 46 maps.
// Only a domain with a code point beyond ASCII goes through UTS 46.
bool is_ascii(std::string_view text);

// Punycode (RFC 3492) decoding of a label's text after "xn--"; none when it is not
// Punycode or decodes to something that is no Unicode scalar value.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

// Punycode encoding of a label's code points, the text to follow "xn--"; none when
// the label is too long to encode.
std::optional<std::string> punycode_encode(std::u32string_view label);

// What UTS 46 requires of a decoded "xn--" label beyond its mapping: not empty, not
// ASCII alone (an ASCII label has one spelling), and not itself starting with "xn--".
bool decoded_label_acceptable(std::u32string_view decoded);

}  // namespace kestrelon::url_detail
