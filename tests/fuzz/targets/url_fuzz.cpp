// The URL parser on arbitrary input, alone or against a base.
//
// Input: byte 0 holds flags (bit 0: parse against a base; bit 1: replace the fragment),
// byte 1 the base's length when there is one; then the base, then the input.
//
// Checked: parsing never throws; what parses serialises to a text that parses again
// to the very same URL (the Standard's serialisation is idempotent), with the same
// components; the origin serialises without throwing and matches the components; a
// domain's "xn--" labels that decode encode back to themselves; setting the fragment
// keeps everything before it, and removing it again gives back exactly that text, both
// idempotent.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "support/url.h"
#include "support/url_idna.h"

using namespace kestrelon;

namespace {

std::string describe(const Url& url) {
    return url.href() + " scheme=" + url.scheme() + " host=" + url.host() +
           " port=" + (url.port() ? std::to_string(*url.port()) : "-") + " path=" + url.path();
}

void check_same_components(const Url& a, const Url& b) {
    FUZZ_CHECK(a.href() == b.href(), describe(a) + " vs " + describe(b));
    FUZZ_CHECK(a.scheme() == b.scheme() && a.username() == b.username() && a.password() == b.password() &&
                   a.host_kind() == b.host_kind() && a.host() == b.host() && a.port() == b.port() &&
                   a.path() == b.path() && a.query() == b.query() && a.fragment() == b.fragment() &&
                   a.has_opaque_path() == b.has_opaque_path(),
               describe(a) + " vs " + describe(b));
}

// Parses `url.href()` again and requires the same URL back.
void check_idempotent(const Url& url, const char* what) {
    auto again = Url::parse(url.href());
    FUZZ_CHECK(again.has_value(), std::string(what) + ": " + fuzz::show(url.href()) + " no longer parses: " +
                                      again.error().text);
    check_same_components(url, *again);
}

// A domain's "xn--" labels are lower-case Punycode, one spelling per label: decoding and
// encoding again gives the label back (the encoder otherwise only runs on Windows).
void check_ace_labels(const Url& url) {
    if (url.host_kind() != Url::HostKind::domain) return;
    const std::string host = url.host();
    for (std::size_t start = 0; start <= host.size();) {
        std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view label = std::string_view(host).substr(start, end - start);
        start = end + 1;
        if (!label.starts_with("xn--")) continue;
        auto decoded = url_detail::punycode_decode(label.substr(4));
        if (!decoded) continue;  // an ASCII domain keeps labels that are no Punycode
        auto encoded = url_detail::punycode_encode(*decoded);
        FUZZ_CHECK(encoded && "xn--" + *encoded == label, describe(url) + ": " + std::string(label));
    }
}

void check_components(const Url& url) {
    check_ace_labels(url);
    const std::string& href = url.href();
    FUZZ_CHECK(!url.scheme().empty() && href.starts_with(url.scheme() + ":"), describe(url));
    if (auto fragment = url.fragment()) FUZZ_CHECK(href.ends_with("#" + *fragment), describe(url));
    if (url.port()) FUZZ_CHECK(url.host_kind() != Url::HostKind::none, describe(url));
    FUZZ_CHECK(url.host().empty() == (url.host_kind() == Url::HostKind::none || url.host_kind() == Url::HostKind::empty),
               describe(url));

    Origin origin = url.origin();
    std::string serialised;
    try {
        serialised = origin.serialize();
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, describe(url) + ": origin threw " + e.what());
    }
    if (origin.is_opaque()) {
        FUZZ_CHECK(serialised == "null", serialised);
        FUZZ_CHECK(!(origin == origin), "an opaque origin equals itself: " + describe(url));
    } else {
        std::string expected = origin.scheme() + "://" + origin.host();
        if (origin.port()) expected += ":" + std::to_string(*origin.port());
        FUZZ_CHECK(serialised == expected, serialised + " vs " + expected);
        FUZZ_CHECK(origin == origin, describe(url));
        if (url.scheme() != "blob") {
            FUZZ_CHECK(origin.scheme() == url.scheme() && origin.host() == url.host() && origin.port() == url.port(),
                       describe(url) + " origin " + serialised);
        }
    }
}

void check_fragment_setting(Url url, std::string_view fragment) {
    const std::string before = url.href().substr(0, url.href().find('#'));
    url.set_fragment(fragment);
    FUZZ_CHECK(url.href().starts_with(before + "#") && url.fragment().has_value(),
               before + " then " + url.href());
    check_idempotent(url, "after set_fragment");
    // Removing it gives back exactly the text before it, which parses to the same URL: an
    // opaque path never ends in a space that the shorter text would lose.
    url.set_fragment(std::nullopt);
    FUZZ_CHECK(url.href() == before && !url.fragment().has_value(), before + " then " + url.href());
    check_idempotent(url, "after removing the fragment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool with_base = (data[0] & 1) != 0;
    const bool set_fragment = (data[0] & 2) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string_view base_text;
    if (with_base) {
        std::size_t base_size = std::min<std::size_t>(data[1], rest.size());
        base_text = rest.substr(0, base_size);
        rest.remove_prefix(base_size);
    }

    try {
        std::optional<Url> base;
        if (with_base) {
            auto parsed_base = Url::parse(base_text);
            if (!parsed_base) return 0;
            check_components(*parsed_base);
            check_idempotent(*parsed_base, "base");
            base = std::move(*parsed_base);
        }
        auto url = Url::parse(rest, base ? &*base : nullptr);
        if (!url) {
            FUZZ_CHECK(!url.error().text.empty(), fuzz::show(rest));
            return 0;
        }
        check_components(*url);
        check_idempotent(*url, "parse");
        if (set_fragment) check_fragment_setting(*url, rest);
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("threw ") + e.what() + " for " + fuzz::show(rest));
    }
    return 0;
}
