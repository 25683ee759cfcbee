#pragma once
// The URL record the parser fills in, and its conversion to and from a serialised Url.

#include <optional>
#include <string>
#include <string_view>

#include "support/url.h"

namespace kestrelon::url_detail {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    Url::HostKind host_kind = Url::HostKind::none;
    std::string host;  // serialised
    std::optional<std::uint16_t> port;
    // A list path is kept serialised: each segment with its leading '/'.
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static UrlRecord from_url(const Url& url);
    Url to_url() const;
};

// The basic URL parser over preprocessed input (no surrounding C0/space, no tab or newline).
Result<UrlRecord> run_basic_parser(std::string_view input, const UrlRecord* base);

// The scheme's default port, if it is special and has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace kestrelon::url_detail
