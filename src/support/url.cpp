// Url's serialisation, getters, origin and fragment setting; the state machine itself
// lives in url_parser.cpp.
#include "support/url.h"

#include <string>

#include "support/url_percent_encoding.h"
#include "support/url_record.h"

namespace kestrelon {
namespace url_detail {

Url UrlRecord::to_url() const {
    Url url;
    std::string& out = url.href_;
    // The 12 covers the separators and a port: at most six characters of punctuation and five
    // digits.
    out.reserve(scheme.size() + username.size() + password.size() + host.size() + path.size() +
                (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0) + 12);
    auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
    out += scheme;
    url.scheme_end_ = here();
    out += ':';
    if (host_kind != Url::HostKind::none) {
        out += "//";
        url.username_start_ = here();
        out += username;
        url.username_end_ = here();
        // Without a password both offsets rest at the username's end, so password() gives "".
        url.password_start_ = url.password_end_ = here();
        if (!password.empty()) {
            out += ':';
            url.password_start_ = here();
            out += password;
            url.password_end_ = here();
        }
        if (!username.empty() || !password.empty()) out += '@';
        url.host_start_ = here();
        out += host;
        url.host_end_ = here();
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else {
        // Without an authority these offsets all rest just after the scheme's colon, which makes
        // the getters return "".
        url.username_start_ = url.username_end_ = url.password_start_ = url.password_end_ = here();
        url.host_start_ = url.host_end_ = here();
        // Without a host, a path starting "//" would read back as an authority.
        if (!opaque_path && path.size() >= 2 && path[0] == '/' && path[1] == '/') out += "/.";
    }
    // Taken after any "/." so that path() leaves that marker out and a trip through from_url()
    // does not double it.
    url.path_start_ = here();
    out += path;
    if (query) {
        url.query_start_ = here();
        out += '?';
        out += *query;
    }
    if (fragment) {
        url.fragment_start_ = here();
        out += '#';
        out += *fragment;
    }
    url.port_ = port;
    url.host_kind_ = host_kind;
    url.opaque_path_ = opaque_path;
    return url;
}

UrlRecord UrlRecord::from_url(const Url& url) {
    UrlRecord record;
    record.scheme = url.scheme();
    record.username = url.username();
    record.password = url.password();
    record.host_kind = url.host_kind();
    record.host = url.host();
    record.port = url.port();
    record.path = url.path();
    record.opaque_path = url.has_opaque_path();
    record.query = url.query();
    record.fragment = url.fragment();
    return record;
}

}  // namespace url_detail

std::string Origin::serialize() const {
    if (opaque_) return "null";
    std::string out = scheme_;
    out += "://";
    out += host_;
    if (port_) {
        out += ':';
        out += std::to_string(*port_);
    }
    return out;
}

// Opaque origins all hold the same empty fields, so without the two flag tests they would compare
// equal.
bool operator==(const Origin& a, const Origin& b) {
    return !a.opaque_ && !b.opaque_ && a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

std::size_t Url::path_end() const {
    if (query_start_) return *query_start_;
    if (fragment_start_) return *fragment_start_;
    return href_.size();
}

std::string Url::scheme() const { return href_.substr(0, scheme_end_); }
std::string Url::username() const { return href_.substr(username_start_, username_end_ - username_start_); }
std::string Url::password() const { return href_.substr(password_start_, password_end_ - password_start_); }
std::string Url::host() const { return href_.substr(host_start_, host_end_ - host_start_); }
std::string Url::path() const { return href_.substr(path_start_, path_end() - path_start_); }

std::optional<std::string> Url::query() const {
    if (!query_start_) return std::nullopt;
    std::size_t end = fragment_start_ ? *fragment_start_ : href_.size();
    // Skips the '?' itself: with '?' at 17 and '#' at 19 this takes one character from 18. A bare
    // "?" gives "", which differs from no query.
    return href_.substr(*query_start_ + 1, end - *query_start_ - 1);
}

std::optional<std::string> Url::fragment() const {
    if (!fragment_start_) return std::nullopt;
    return href_.substr(*fragment_start_ + 1);
}

// Starts from an opaque origin and fills in the tuple only for the schemes listed below; others,
// "file" among them, stay opaque.
Origin Url::origin() const {
    Origin origin;
    const std::string_view scheme(href_.data(), scheme_end_);
    if (scheme == "blob") {
        // A blob URL carries the origin of the http(s) URL in its path.
        auto inner = Url::parse(path());
        // Only http and https are followed, so the recursion ends after one step and a blob URL
        // nested in another is opaque.
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return origin;
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        origin.opaque_ = false;
        origin.scheme_ = std::string(scheme);
        origin.host_ = host();
        origin.port_ = port_;
    }
    return origin;
}

// The fragment is the last part of href_, so cutting and appending there leaves the other offsets
// valid. An empty fragment still writes a bare '#'. The text must not be a view into this URL's
// own href_, which changes while the text is read.
void Url::set_fragment(std::optional<std::string_view> fragment) {
    if (fragment_start_) href_.resize(*fragment_start_);
    fragment_start_.reset();
    if (fragment) {
        fragment_start_ = static_cast<std::uint32_t>(href_.size());
        href_ += '#';
        for (char c : *fragment) {
            // The URL parser drops tabs and newlines from its input, so "a\nb" becomes "#ab" here
            // too.
            if (c == '\t' || c == '\n' || c == '\r') continue;
            url_detail::append_encoded(href_, static_cast<unsigned char>(c), url_detail::EncodeSet::fragment);
        }
    }
}

}  // namespace kestrelon
