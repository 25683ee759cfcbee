#pragma once
// A URL parser that follows the WHATWG URL Standard's basic URL parser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrelon {

class Url;
namespace url_detail {
struct UrlRecord;
}

// An origin as the Standard defines it: a (scheme, host, port) tuple, or opaque.
// Opaque origins are never equal to anything, themselves included.
class Origin {
public:
    bool is_opaque() const { return opaque_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }  // serialised host
    std::optional<std::uint16_t> port() const { return port_; }
    // "http://127.0.0.1:5173", or "null" for an opaque origin.
    std::string serialize() const;
    // Same origin: tuple origins with equal scheme, host and port.
    friend bool operator==(const Origin& a, const Origin& b);

private:
    friend class Url;
    bool opaque_ = true;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
};

class Url {
public:
    // none: no authority ("mailto:x"); empty: an authority with no host ("file:///x");
    // domain: an ASCII domain after IDNA; ipv4/ipv6: address literals, serialised in
    // canonical form; opaque: the percent-encoded host of a non-special scheme.
    enum class HostKind { none, empty, domain, ipv4, ipv6, opaque };

    // Parses `input` (against `base` when given). A failure carries one of these texts:
    //   "relative URL without a base"      no scheme, and no base (or a base with an opaque path)
    //   "empty host"                       a special URL, or credentials, without a host
    //   "invalid port number"              a port with a non-digit or above 65535
    //   "invalid IPv4 address"             a host ending in a number that is no IPv4 address
    //   "invalid IPv6 address"             a bracketed host that is no IPv6 address
    //   "invalid domain character"         a domain with a forbidden code point (after decoding)
    //   "invalid host character"           an opaque host with a forbidden code point
    //   "invalid international domain name"  IDNA processing refused the domain
    //   "invalid URL"                      input too long to hold (over 256 MiB)
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    const std::string& href() const { return href_; }  // the serialisation
    std::string scheme() const;                          // "http", without the colon
    std::string username() const;
    std::string password() const;
    HostKind host_kind() const { return host_kind_; }
    std::string host() const;                  // serialised host without the port; "" when none
    std::optional<std::uint16_t> port() const { return port_; }  // none when default or absent
    std::string path() const;                  // serialised path, e.g. "/" (or the opaque path)
    std::optional<std::string> query() const;     // without "?"
    std::optional<std::string> fragment() const;  // without "#"
    bool has_opaque_path() const { return opaque_path_; }
    Origin origin() const;

    // Replaces the fragment (none removes it); the text is percent-encoded as the
    // Standard's fragment state does.
    void set_fragment(std::optional<std::string_view> fragment);

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend struct url_detail::UrlRecord;

    // The serialisation and the offsets of its components, so getters are substrings.
    std::string href_;
    std::uint32_t scheme_end_ = 0;     // index of ':'
    std::uint32_t username_start_ = 0;
    std::uint32_t username_end_ = 0;
    std::uint32_t password_start_ = 0;
    std::uint32_t password_end_ = 0;
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;
    std::optional<std::uint32_t> query_start_;     // index of '?'
    std::optional<std::uint32_t> fragment_start_;  // index of '#'
    std::optional<std::uint16_t> port_;
    HostKind host_kind_ = HostKind::none;
    bool opaque_path_ = false;

    std::size_t path_end() const;
};

}  // namespace kestrelon
