// The host parser: picks IPv6, opaque, IPv4 or domain handling for a host's text.
#include "support/url_host.h"

#include "support/url_percent_encoding.h"

namespace kestrelon::url_detail {
namespace {

// Code points no host may contain.
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00: case 0x09: case 0x0a: case 0x0d: case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Domains additionally refuse C0 controls, '%' and DEL.
bool is_forbidden_domain_byte(unsigned char c) {
    // Refusing '%' means a domain is decoded just once: "%2541" becomes "%41" and is then
    // rejected.
    return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// Percent signs pass through undecoded, since '%' is not among the forbidden bytes; an empty host
// is valid here and gets its own kind.
Result<ParsedHost> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return fail("invalid host character");
    }
    ParsedHost host{input.empty() ? Url::HostKind::empty : Url::HostKind::opaque, {}};
    host.serialized.reserve(input.size());
    append_encoded(host.serialized, input, EncodeSet::c0_control);
    return host;
}

}  // namespace

// The order of the cases matters: brackets mean IPv6 for any scheme, and opaque hosts must leave
// before the decoding and IDNA steps meant for domains.
Result<ParsedHost> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(address.error());
        ParsedHost host{Url::HostKind::ipv6, {}};
        serialize_ipv6(host.serialized, *address);
        return host;
    }
    if (is_opaque) return parse_opaque_host(input);

    auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                            : domain_to_ascii(percent_decode(input));
    if (!ascii) return fail(ascii.error());
    // Checked on the result, because decoding can bring forbidden characters in: "a%2Fb" arrives
    // here as "a/b" and is refused.
    for (char c : *ascii) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("invalid domain character");
    }
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return fail(address.error());
        ParsedHost host{Url::HostKind::ipv4, {}};
        serialize_ipv4(host.serialized, *address);
        return host;
    }
    return ParsedHost{Url::HostKind::domain, std::move(*ascii)};
}

}  // namespace kestrelon::url_detail
