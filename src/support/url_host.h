#pragma once
// Host parsing for the URL parser: domains (through IDNA), IPv4 in all its legacy
// forms, IPv6, and the opaque hosts of non-special schemes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/url.h"

namespace kestrelon::url_detail {

struct ParsedHost {
    Url::HostKind kind = Url::HostKind::none;
    std::string serialized;  // what href shows: "127.0.0.1", "[::1]", "example.com"
};

// The host parser: `input` is the raw text between the authority's delimiters;
// `is_opaque` is true for non-special schemes.
Result<ParsedHost> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII as the URL parser does it: an ASCII domain is lower-cased and nothing
// more, even with "xn--" labels that are no valid Punycode; any other goes through UTS 46
// with the lenient flags (no STD3 rules, no DNS length check, no hyphen checks; bidi and
// joiner checks on; non-transitional; invalid Punycode refused).
Result<std::string> domain_to_ascii(std::string_view domain);

// True when the last label (ignoring one trailing dot) reads as a number, so the
// whole host must then be an IPv4 address.
bool ends_in_a_number(std::string_view host);

Result<std::uint32_t> parse_ipv4(std::string_view input);
void serialize_ipv4(std::string& out, std::uint32_t address);

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
// Writes the address in brackets, lower-case hex, the first longest run of zeros compressed.
void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address);

}  // namespace kestrelon::url_detail
