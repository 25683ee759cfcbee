// What the differential test against Node cannot see: error texts, host kinds,
// origin equality (opaque included), absent versus empty components, set_fragment.
#include <gtest/gtest.h>

#include "support/url.h"
#include "support/url_idna.h"

namespace kestrelon {
namespace {

Url parsed(std::string_view input, const Url* base = nullptr) {
    auto url = Url::parse(input, base);
    EXPECT_TRUE(url.has_value()) << input << ": " << (url ? "" : url.error().text);
    return url ? *url : *Url::parse("invalid:");
}

TEST(Url, FailuresCarryOneTextPerKind) {
    const struct {
        const char* input;
        const char* text;
    } cases[] = {
        {"", "relative URL without a base"},
        {"/a", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://user@/", "empty host"},
        {"http://:80/", "empty host"},
        {"http://a:65536/", "invalid port number"},
        {"http://a:8a/", "invalid port number"},
        {"foo://a:99999999999/", "invalid port number"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://256.0.0.1/", "invalid IPv4 address"},
        {"http://foo.09/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://a%zz/", "invalid domain character"},
        {"http://a^b/", "invalid domain character"},
        {"foo://a^b/", "invalid host character"},
        {"http://\u00fc.xn--a/", "invalid international domain name"},
        {"http://xn--mhb.1/", "invalid IPv4 address"},  // the ASCII rule leaves the IPv4 one alone
        {"http://xn--a%3C/", "invalid domain character"},
        {"http://a\u200db/", "invalid international domain name"},
        {"http://%C2%AD/", "invalid international domain name"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().text, c.text) << c.input;
    }
    auto opaque_base = parsed("sc:opaque");
    auto relative = Url::parse("g", &opaque_base);
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().text, "relative URL without a base");
    EXPECT_EQ(Url::parse(std::string((1u << 28) + 1, 'a')).error().text, "invalid URL");
}

// Byte strings that are not UTF-8 cannot come from a JavaScript string, so Node never sees them.
TEST(Url, IllFormedUtf8ReadsAsReplacementCharacters) {
    EXPECT_EQ(parsed("http://a/\xff?\xc3#\xed\xa0\x80").href(),
              "http://a/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(parsed("foo://\xc3x/").host(), "%EF%BF%BDx");
    auto domain = Url::parse("http://\xff/");
    ASSERT_FALSE(domain.has_value());
    EXPECT_EQ(domain.error().text, "invalid international domain name");
    EXPECT_EQ(parsed("http://a/\xc3\xa9").path(), "/%C3%A9");
}

TEST(Url, HostKinds) {
    const struct {
        const char* input;
        Url::HostKind kind;
        const char* host;
    } cases[] = {
        {"http://Example.COM/", Url::HostKind::domain, "example.com"},
        {"http://127.1:5173/", Url::HostKind::ipv4, "127.0.0.1"},
        {"http://[0:0::1]/", Url::HostKind::ipv6, "[::1]"},
        {"foo://Opaque%41/", Url::HostKind::opaque, "Opaque%41"},
        {"foo:///x", Url::HostKind::empty, ""},
        {"file://localhost/x", Url::HostKind::empty, ""},
        {"foo:/x", Url::HostKind::none, ""},
        {"mailto:a@b", Url::HostKind::none, ""},
    };
    for (const auto& c : cases) {
        auto url = parsed(c.input);
        EXPECT_EQ(url.host_kind(), c.kind) << c.input;
        EXPECT_EQ(url.host(), c.host) << c.input;
    }
}

TEST(Url, ComponentsWithoutTheirDelimiters) {
    auto url = parsed("HTTP://us%20er:p%40ss@127.0.0.1:5173/a/../b?x=1#frag");
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_EQ(url.username(), "us%20er");
    EXPECT_EQ(url.password(), "p%40ss");
    EXPECT_EQ(url.port(), 5173);
    EXPECT_EQ(url.path(), "/b");
    EXPECT_EQ(url.query(), "x=1");
    EXPECT_EQ(url.fragment(), "frag");
    EXPECT_FALSE(url.has_opaque_path());

    // An empty query or fragment is present; a default port is absent.
    auto empty = parsed("http://127.0.0.1:80/?#");
    EXPECT_EQ(empty.query(), "");
    EXPECT_EQ(empty.fragment(), "");
    EXPECT_EQ(empty.port(), std::nullopt);
    auto none = parsed("http://127.0.0.1/");
    EXPECT_EQ(none.query(), std::nullopt);
    EXPECT_EQ(none.fragment(), std::nullopt);

    auto opaque = parsed("mailto:someone@example.com?subject=hi");
    EXPECT_TRUE(opaque.has_opaque_path());
    EXPECT_EQ(opaque.path(), "someone@example.com");
    EXPECT_EQ(opaque.query(), "subject=hi");
}

TEST(Url, ParsesAgainstABase) {
    auto base = parsed("http://127.0.0.1:5173/console/page?q#f");
    EXPECT_EQ(parsed("../x?y", &base).href(), "http://127.0.0.1:5173/x?y");
    EXPECT_EQ(parsed("#components", &base).href(), "http://127.0.0.1:5173/console/page?q#components");
    EXPECT_EQ(parsed("//other/", &base).href(), "http://other/");
    auto file_base = parsed("file:///C:/dir/file");
    EXPECT_EQ(parsed("/x", &file_base).href(), "file:///C:/x");
}

TEST(Url, OriginsCompareAsTuplesAndOpaqueNeverMatches) {
    auto engine = parsed("http://127.0.0.1:5173/");
    EXPECT_EQ(engine.origin().serialize(), "http://127.0.0.1:5173");
    EXPECT_FALSE(engine.origin().is_opaque());
    EXPECT_EQ(engine.origin().scheme(), "http");
    EXPECT_EQ(engine.origin().host(), "127.0.0.1");
    EXPECT_EQ(engine.origin().port(), 5173);

    EXPECT_EQ(engine.origin(), parsed("http://127.1:5173/console?a#b").origin());
    EXPECT_EQ(engine.origin(), parsed("blob:http://127.0.0.1:5173/id").origin());
    EXPECT_FALSE(engine.origin() == parsed("http://127.0.0.1:5174/").origin());
    EXPECT_FALSE(engine.origin() == parsed("https://127.0.0.1:5173/").origin());
    EXPECT_FALSE(engine.origin() == parsed("http://localhost:5173/").origin());
    EXPECT_EQ(parsed("http://a/").origin(), parsed("http://a:80/").origin());

    for (const char* input : {"file:///x", "data:text/plain,x", "foo://h/", "blob:foo://h/"}) {
        auto origin = parsed(input).origin();
        EXPECT_TRUE(origin.is_opaque()) << input;
        EXPECT_EQ(origin.serialize(), "null") << input;
        EXPECT_FALSE(origin == origin) << input;
    }
}

TEST(Url, SetFragmentReplacesEncodesOrRemoves) {
    auto url = parsed("http://127.0.0.1:5173/?a=1#old");
    url.set_fragment("components");
    EXPECT_EQ(url.href(), "http://127.0.0.1:5173/?a=1#components");
    EXPECT_EQ(url.fragment(), "components");
    EXPECT_EQ(url.query(), "a=1");

    url.set_fragment("a b\t<`>\n\u00fc");
    EXPECT_EQ(url.href(), "http://127.0.0.1:5173/?a=1#a%20b%3C%60%3E%C3%BC");
    url.set_fragment("");
    EXPECT_EQ(url.href(), "http://127.0.0.1:5173/?a=1#");
    EXPECT_EQ(url.fragment(), "");
    url.set_fragment(std::nullopt);
    EXPECT_EQ(url.href(), "http://127.0.0.1:5173/?a=1");
    EXPECT_EQ(url.fragment(), std::nullopt);
    EXPECT_EQ(url, parsed("http://127.0.0.1:5173/?a=1"));

    // An opaque path keeps its spaces once the fragment behind it goes: the last one was
    // written "%20", so the shorter text still parses to the same URL.
    auto opaque = parsed("sc:x  #f");
    opaque.set_fragment(std::nullopt);
    EXPECT_EQ(opaque.href(), "sc:x %20");
    EXPECT_EQ(opaque.path(), "x %20");
    EXPECT_EQ(opaque, parsed(opaque.href()));
    opaque.set_fragment("g");
    EXPECT_EQ(opaque.href(), "sc:x %20#g");
}

TEST(Url, PercentEncodingPerComponent) {
    const struct {
        const char* input;
        const char* href;
    } cases[] = {
        // '^' is encoded in a list path, special or not, and nowhere else.
        {"foo://host/^", "foo://host/%5E"},
        {"http://h/a^b/^", "http://h/a%5Eb/%5E"},
        {"foo:/^", "foo:/%5E"},
        {"http://h/?^#^", "http://h/?^#^"},
        {"sc:^", "sc:^"},
        {"http://u^:p^@h/", "http://u%5E:p%5E@h/"},
        // An opaque path keeps its spaces; the one right before a query or fragment is
        // written "%20", and trailing ones at the end of the input are trimmed with it.
        {"non-special:opaque  ?hi", "non-special:opaque %20?hi"},
        {"non-special:opaque  #hi", "non-special:opaque %20#hi"},
        {"sc:a b ?x", "sc:a b%20?x"},
        {"sc:a b", "sc:a b"},
        {"sc:a  ", "sc:a"},
        {"sc: ?x# y", "sc:%20?x#%20y"},
        {"sc:a%20?x", "sc:a%20?x"},
        {"sc:a \u00e9 ?x", "sc:a %C3%A9%20?x"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input).href(), c.href) << c.input;
}

// Domain to ASCII: an ASCII domain is only lower-cased, "xn--" labels and all (for the
// web's sake: many hosts have labels that are no valid Punycode); any other goes through
// UTS 46 as it reads today, on both platforms' conversions.
TEST(Url, DomainToAsciiAcceptsAsciiAndChecksTheRest) {
    const struct {
        const char* input;
        const char* host;  // nullptr: refused as an invalid international domain name
    } cases[] = {
        {"http://XN--ZCA.De/", "xn--zca.de"},
        {"http://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        {"http://a.xn-b.Example/", "a.xn-b.example"},
        {"http://a.b.c.xn--pokxncvks/", "a.b.c.xn--pokxncvks"},  // not Punycode
        {"http://10.0.0.xN--pokxncvks/", "10.0.0.xn--pokxncvks"},
        {"http://XN--A.Com/", "xn--a.com"},
        {"https://xn--/", "xn--"},                 // decodes to nothing
        {"https://%78%6e--/", "xn--"},
        {"file://xn--/p", "xn--"},
        {"http://xn--abc-/", "xn--abc-"},          // decodes to ASCII only
        {"http://xn--xn---3ra/", "xn--xn---3ra"},  // decodes to a label that starts "xn--"
        {"http://xn--1ug.example/", "xn--1ug.example"},  // a joiner alone, out of context
        {"http://xn--8i7caa/", "xn--8i7caa"},      // fullwidth letters, which UTS 46 maps
        {"http://xn--ls8h=/", "xn--ls8h="},
        {"http://\u00fc.xn--zca/", "xn--tda.xn--zca"},
        {"http://\u00fc.XN--ZCA/", "xn--tda.xn--zca"},
        {"http://\u1e9e.de/", "xn--zca.de"},  // capital sharp s maps to small sharp s
        // A domain beyond ASCII has its "xn--" labels checked.
        {"http://\u00fc.xn--a/", nullptr},         // not Punycode
        {"http://\u00fc.xn--/", nullptr},          // decodes to nothing
        {"http://\u00fc.xn--abc-/", nullptr},      // decodes to ASCII only
        {"http://\u00fc.xn--xn---3ra/", nullptr},  // decodes to a label that starts "xn--"
        {"http://\u00fc.xn--8i7caa/", nullptr},    // decodes to letters that UTS 46 maps
        {"http://\u00fc.xn--1ug/", nullptr},       // decodes to a joiner out of context
        {"http://xn--a.\u00df/", nullptr},
        {"http://xn--te\u0161la/", nullptr},       // "xn--" and a letter beyond ASCII
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        if (c.host == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << (url ? url->href() : "");
            if (!url) {
                EXPECT_EQ(url.error().text, "invalid international domain name") << c.input;
            }
        } else if (!url) {
            ADD_FAILURE() << c.input << ": " << url.error().text;
        } else {
            EXPECT_EQ(url->host(), c.host) << c.input;
            EXPECT_EQ(url->host_kind(), Url::HostKind::domain) << c.input;
        }
    }
}

// International domains come out the same from ICU and from the Windows conversion:
// non-transitional (sharp s and final sigma kept), empty labels kept, the bidi rule held.
TEST(Url, InternationalDomainsFollowUts46OnEveryPlatform) {
    const struct {
        const char* input;
        const char* host;  // nullptr: refused as an invalid international domain name
    } cases[] = {
        {"http://fa\u00df.de/", "xn--fa-hia.de"},
        {"http://\u03c2.gr/", "xn--3xa.gr"},
        {"http://\u03a3\u0391\u03a3.gr/", "xn--mxa9ab.gr"},
        {"http://\u00fe\u00df/", "xn--zca5d"},
        {"http://\u00de\u00df/", "xn--zca5d"},
        {"http://\u00fc..a/", "xn--tda..a"},
        {"http://\u00fc\u3002a/", "xn--tda.a"},
        {"http://\u00fc.ab--c/", "xn--tda.ab--c"},
        {"http://\u00fc.xn--Bcher-kva/", "xn--tda.xn--bcher-kva"},
        {"http://\u00fc.xn--3xa/", "xn--tda.xn--3xa"},
        {"http://\u05d0\u05d1.com/", "xn--4dbc.com"},
        {"http://\u0627\u0661/", "xn--mgb0j"},
        {"http://\u05d0-\u05d1.\u05d2/", "xn----zhce.xn--6db"},
        {"http://\u05d0.xn--fa-hia/", "xn--4db.xn--fa-hia"},
        // The bidi rule: a right-to-left label starts and ends right-to-left, keeps to
        // one kind of digit, and every other label of the domain keeps left-to-right.
        {"http://\u0665/", nullptr},
        {"http://a\u061b.com/", nullptr},
        {"http://1\u0697/", nullptr},
        {"http://-\u063a/", nullptr},
        {"http://\u30d4\ufeaf/", nullptr},
        {"http://\u05d0.a-/", nullptr},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        if (c.host == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << (url ? url->href() : "");
        } else if (!url) {
            ADD_FAILURE() << c.input << ": " << url.error().text;
        } else {
            EXPECT_EQ(url->host(), c.host) << c.input;
        }
    }
}

// The Punycode both platforms use to check "xn--" labels (and Windows to encode labels
// holding a sharp s or final sigma), against RFC 3492's own samples.
TEST(Url, PunycodeEncodesAndDecodesLabels) {
    const struct {
        std::u32string label;
        const char* encoded;
    } cases[] = {
        {U"\u00fc", "tda"},
        {U"fa\u00df", "fa-hia"},
        {U"b\u00fccher", "bcher-kva"},
        {U"\u65e5\u672c", "wgv71a"},
        {U"\U0001F600", "e28h"},
        {U"\u043f\u043e\u0447\u0435\u043c\u0443\u0436\u0435\u043e\u043d\u0438\u043d\u0435\u0433\u043e"
         U"\u0432\u043e\u0440\u044f\u0442\u043f\u043e\u0440\u0443\u0441\u0441\u043a\u0438",
         "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
        {U"3\u5e74B\u7d44\u91d1\u516b\u5148\u751f", "3B-ww4c5e180e575a65lsy2b"},
        {U"abc", "abc-"},
        {U"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_detail::punycode_encode(c.label), c.encoded) << c.encoded;
        EXPECT_EQ(url_detail::punycode_decode(c.encoded), c.label) << c.encoded;
    }
    // Digits past the end, digits that are none, and deltas beyond Unicode do not decode.
    for (const char* bad : {"9", "-tda", "tda!", "99999999", "zzzzzzzzzzzzzz", "\xc3\xbc-"}) {
        EXPECT_EQ(url_detail::punycode_decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace kestrelon
