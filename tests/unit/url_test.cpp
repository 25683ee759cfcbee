// What the differential test against Node cannot see: error texts, host kinds,
// origin equality (opaque included), absent versus empty components, set_fragment.
#include <gtest/gtest.h>

#include "support/url.h"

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
        {"http://xn--a/", "invalid international domain name"},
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

}  // namespace
}  // namespace kestrelon
