#pragma once
// What both platforms' domain to ASCII share: the ASCII shortcut, Punycode, and the
// checks of "xn--" labels that the system conversions (ICU before 76, Windows'
// IdnToAscii) leave out of today's UTS 46.

#include <optional>
#include <string>
#include <string_view>

namespace kestrelon::url_detail {

// True when every byte is ASCII.
bool is_ascii(std::string_view text);

// True when domain to ASCII is only lower-casing: an ASCII domain none of whose labels
// starts with "xn--" in any case. Every other domain goes through UTS 46, which checks
// those labels.
bool only_lower_casing(std::string_view domain);

// Punycode (RFC 3492) decoding of a label's text after "xn--"; none when it is not
// Punycode or decodes to something that is no Unicode scalar value.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

// Punycode encoding of a label's code points, the text to follow "xn--"; none when
// the label is too long to encode.
std::optional<std::string> punycode_encode(std::u32string_view label);

// What UTS 46 requires of a decoded "xn--" label beyond its mapping: not empty, not
// ASCII alone (an ASCII label has one spelling), and not itself starting with "xn--".
bool decoded_label_acceptable(std::u32string_view decoded);

// True when every "xn--" label of a lower-case ASCII domain decodes to an acceptable label.
bool ace_labels_acceptable(std::string_view domain);

}  // namespace kestrelon::url_detail
