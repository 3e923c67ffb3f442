// The URL parser against what the WHATWG URL standard (and so the web engine) makes of each
// address: normalised text, host, and the addresses it refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/url.hpp"

namespace {

struct Case {
    const char* input;
    const char* href;  // nullptr: the parser must refuse the input
    const char* host;  // nullptr: no host
};

// Expected values are the standard's results for these inputs.
const Case kCases[] = {
    // Case, default port, empty path.
    {"HTTPS://KELO.Orvex.IR:443", "https://kelo.orvex.ir/", "kelo.orvex.ir"},
    {"https://example.com", "https://example.com/", "example.com"},
    {"http://example.com:80/a", "http://example.com/a", "example.com"},
    {"http://example.com:443/", "http://example.com:443/", "example.com"},
    {"https://example.com:0443/", "https://example.com/", "example.com"},
    {"https://example.com:8443/app?x=1#top", "https://example.com:8443/app?x=1#top", "example.com"},
    {"https://example.com:/", "https://example.com/", "example.com"},
    {"wss://example.com:443/socket", "wss://example.com/socket", "example.com"},
    // Credentials; the last "@" ends them.
    {"https://user:pa%20ss@example.com/", "https://user:pa%20ss@example.com/", "example.com"},
    {"https://a@b@example.com/", "https://a%40b@example.com/", "example.com"},
    {"https://@example.com/", "https://example.com/", "example.com"},
    {"https://u:p:q@example.com/", "https://u:p%3Aq@example.com/", "example.com"},
    // Backslashes and missing or extra slashes, as browsers read them.
    {"https://example.com\\@evil.test/", "https://example.com/@evil.test/", "example.com"},
    {"https:example.com/x", "https://example.com/x", "example.com"},
    {"https:///example.com/x", "https://example.com/x", "example.com"},
    {"https://example.com\\app\\x", "https://example.com/app/x", "example.com"},
    {"https://example.com/?a\\b", "https://example.com/?a\\b", "example.com"},
    // Spaces, tabs and line breaks.
    {"  https://example.com/ \n", "https://example.com/", "example.com"},
    {"ht\ttps://exa\nmple.com/p\rath", "https://example.com/path", "example.com"},
    // Path normalisation and percent-encoding.
    {"https://example.com/a/b/../c/./d", "https://example.com/a/c/d", "example.com"},
    {"https://example.com/a/%2e%2E/x", "https://example.com/x", "example.com"},
    {"https://example.com/a/..", "https://example.com/", "example.com"},
    {"https://example.com/a/.", "https://example.com/a/", "example.com"},
    {"https://example.com/ b?c d#e f", "https://example.com/%20b?c%20d#e%20f", "example.com"},
    {"https://example.com/\xc3\xa9", "https://example.com/%C3%A9", "example.com"},
    {"https://example.com/%7e%zz", "https://example.com/%7e%zz", "example.com"},
    {"https://example.com/?'\"<>", "https://example.com/?%27%22%3C%3E", "example.com"},
    {"https://example.com/p?q#f#g`", "https://example.com/p?q#f#g%60", "example.com"},
    {"https://example.com?", "https://example.com/?", "example.com"},
    {"https://example.com#", "https://example.com/#", "example.com"},
    // Internationalised and percent-encoded hosts.
    {"https://b\xc3\xbc" "cher.de/", "https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
    {"https://B\xc3\x9c" "CHER.de/", "https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
    {"https://fa\xc3\x9f.de/", "https://xn--fa-hia.de/", "xn--fa-hia.de"},
    {"https://\xef\xbc\xa1.com/", "https://a.com/", "a.com"},
    {"https://ex%41mple.com/", "https://example.com/", "example.com"},
    {"https://example.com./", "https://example.com./", "example.com."},
    // IP addresses.
    {"https://[0:0::1]:443/", "https://[::1]/", "[::1]"},
    {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]"},
    {"https://[::FFFF:1.2.3.4]/", "https://[::ffff:102:304]/", "[::ffff:102:304]"},
    {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1"},
    {"https://2130706433/", "https://127.0.0.1/", "127.0.0.1"},
    {"https://017700000001/", "https://127.0.0.1/", "127.0.0.1"},
    {"https://1.2.3.4./", "https://1.2.3.4/", "1.2.3.4"},
    // Other schemes keep their text; only some have a host.
    {"about:blank", "about:blank", nullptr},
    {"data:text/plain,hi", "data:text/plain,hi", nullptr},
    {"app://localhost/index.html", "app://localhost/index.html", "localhost"},
    {"APP://LocalHost/a/../b", "app://LocalHost/b", "LocalHost"},
    {"file:///tmp/x", "file:///tmp/x", ""},
    {"file://localhost/tmp/x", "file:///tmp/x", ""},
    // Refused.
    {"", nullptr, nullptr},
    {"example.com/app", nullptr, nullptr},
    {"//example.com/", nullptr, nullptr},
    {"/app/zuzave", nullptr, nullptr},
    {"1https://example.com/", nullptr, nullptr},
    {"ht tps://example.com/", nullptr, nullptr},
    {"https://", nullptr, nullptr},
    {"https:///", nullptr, nullptr},
    {"https://user@/", nullptr, nullptr},
    {"https://:443/", nullptr, nullptr},
    {"https://exa mple.com/", nullptr, nullptr},
    {"https://exa%20mple.com/", nullptr, nullptr},
    {"https://exa<mple.com/", nullptr, nullptr},
    {"https://exa^mple.com/", nullptr, nullptr},
    {"https://exa%mple.com/", nullptr, nullptr},
    {"https://ex%ff.com/", nullptr, nullptr},
    {"https://xn--zz.com/", nullptr, nullptr},
    {"https://example.com:99999/", nullptr, nullptr},
    {"https://example.com:65536/", nullptr, nullptr},
    {"https://example.com:8x/", nullptr, nullptr},
    {"https://example.com:-1/", nullptr, nullptr},
    {"https://[::1/", nullptr, nullptr},
    {"https://[::1]x/", nullptr, nullptr},
    {"https://[v1.x]/", nullptr, nullptr},
    {"https://[fe80::1%25eth0]/", nullptr, nullptr},
    {"https://1.2.3.256/", nullptr, nullptr},
    {"https://1.2.3.4.5/", nullptr, nullptr},
    {"https://foo.09/", nullptr, nullptr},
    {"https://0x100000000/", nullptr, nullptr},
};

TEST(UrlParser, MatchesTheStandardsResults) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        auto url = fw::parse_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url.ok()) << "parsed as " << url->serialize();
            continue;
        }
        ASSERT_TRUE(url.ok()) << url.error();
        EXPECT_EQ(url->serialize(), c.href);
        auto host = fw::url_host(*url);
        if (c.host)
            EXPECT_EQ(host, std::optional<std::string>(c.host));
        else
            EXPECT_FALSE(host.has_value());
    }
}

TEST(UrlParser, SplitsComponents) {
    auto url = fw::parse_url("HTTPS://Us%65r:p%40ss@Example.COM:8443/a/b?x=1&y#frag");
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "Us%65r");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->host(), std::optional<std::string>("example.com"));
    EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), std::optional<std::string>("x=1&y"));
    EXPECT_EQ(url->fragment(), std::optional<std::string>("frag"));
    EXPECT_TRUE(url->special());

    auto bare = fw::parse_url("https://example.com");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->path(), "/");
    EXPECT_FALSE(bare->port().has_value());
    EXPECT_FALSE(bare->query().has_value());
    EXPECT_FALSE(bare->fragment().has_value());
    EXPECT_EQ(bare->username(), "");

    // An empty query or fragment is present, unlike an absent one.
    auto empty = fw::parse_url("https://example.com/?#");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->query(), std::optional<std::string>(""));
    EXPECT_EQ(empty->fragment(), std::optional<std::string>(""));
}

TEST(UrlParser, NormalisedTextParsesToItself) {
    for (const auto& c : kCases) {
        if (!c.href) continue;
        SCOPED_TRACE(c.input);
        auto again = fw::parse_url(c.href);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->serialize(), c.href);
    }
}

}  // namespace

TEST(Url, NulInsideAnIpv6HostIsRefused) {
    // It must not end the address early and leave "[::1]".
    constexpr char text[] = "https://[::1\0evil]/";
    EXPECT_FALSE(fw::parse_url(std::string_view(text, sizeof text - 1)));
}
