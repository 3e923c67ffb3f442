// The URL parser against what the WHATWG URL standard (and so the web engine) makes of each
// address: normalised text, host, and the addresses it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "process.hpp"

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
    {"https://h/a^b", "https://h/a^b", "h"},
    {"https://a^b:c^d@h/", "https://a%5Eb:c%5Ed@h/", "h"},
    // Internationalised and percent-encoded hosts.
    {"https://b\xc3\xbc"
     "cher.de/",
     "https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
    {"https://B\xc3\x9c"
     "CHER.de/",
     "https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
    {"https://fa\xc3\x9f.de/", "https://xn--fa-hia.de/", "xn--fa-hia.de"},
    {"https://\xef\xbc\xa1.com/", "https://a.com/", "a.com"},
    {"https://ex%41mple.com/", "https://example.com/", "example.com"},
    {"https://example.com./", "https://example.com./", "example.com."},
    // UTS #46 as the standard maps hosts: non-transitional, joiners kept only where the joiner
    // rules allow them, the bidi rule, ACE labels that decode, no length limit, the trailing dot.
    {"https://\u0dc1\u0dca\u200d\u0dbb\u0dd3/", "https://xn--10cl1a0b660p/", "xn--10cl1a0b660p"},
    {"https://ke\u200dlo.orvex.ir/x", nullptr, nullptr},
    {"https://ke\u200clo.orvex.ir/x", nullptr, nullptr},
    {"https://\u05d0a.com/", nullptr, nullptr},
    // A label of a bidi domain name must begin with a letter (the bidi rule's first condition),
    // though Node 20 takes this one.
    {"https://1\u05d0.com/", nullptr, nullptr},
    {"https://xn--a/", nullptr, nullptr},
    {"https://\uff4b\uff45\uff4c\uff4f.orvex.ir./", "https://kelo.orvex.ir./", "kelo.orvex.ir."},
    {"https://kelo.orvex.ir\u3002/", "https://kelo.orvex.ir./", "kelo.orvex.ir."},
    {"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00e9.com/",
     "https://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-2sf.com/",
     "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-2sf.com"},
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

// Hosts where international-name rules differ (UTS #46 against IDNA 2003, transitional against
// not, the bidi and joiner rules, punycode, lengths, dots and hyphens), the forms of the dot,
// and hosts that only mapping turns into an IPv4 address or a forbidden character.
std::vector<std::string> tricky_addresses() {
    std::vector<std::string> hosts = {
        // Joiners: refused without their context, kept after a virama, never deleted.
        "ke\u200dlo.orvex.ir",
        "ke\u200clo.orvex.ir",
        "a\u1806b",
        "\u0dc1\u0dca\u200d\u0dbb\u0dd3",
        "\u0915\u094d\u200c\u0937",
        "\u200d.com",
        "a\u200b.com",
        "a\u00adb.com",
        "\ufeffa.com",
        // Transitional or not.
        "fa\u00df.de",
        "\u03c2.gr",
        "FASS.de",
        // The bidi rule.
        "\u05d0a.com",
        "\u05d0.com",
        "a.\u05d0",
        "\u05d01.com",
        "\u0627\u0661.com",
        "\u05d0\u0301.com",
        // ACE labels.
        "xn--a",
        "xn--a.com",
        "XN--BCHER-KVA.de",
        "xn--bcher-kva.de",
        "xn--",
        "xn--zz.com",
        "xn--ls8h.la",
        "xn--ab--x.com",
        "xn--a-ecp.ru",
        "\u00e9.xn--a",
        "xn--9ca.com",
        // Lengths: ICU's DNS limits are not the standard's.
        std::string(63, 'a') + "\u00e9.com",
        std::string(64, 'a') + ".com",
        std::string(64, 'a') + ".\u00e9",
        [] {
            std::string h;
            for (int i = 0; i < 5; ++i) h += std::string(60, 'b') + "\u00e9.";
            return h + "com";
        }(),
        // Dots: the forms of the full stop, trailing and empty labels.
        "kelo.orvex.ir\u3002",
        "\uff4b\uff45\uff4c\uff4f.orvex.ir.",
        "kelo\uff0eorvex\uff0eir",
        "kelo\uff61orvex.ir",
        "\u00e9..com",
        ".\u00e9",
        "\u00e9.com..",
        "a..b",
        "\u3002",
        "%E3%80%82",
        // Hyphens.
        "-\u00e9.com",
        "\u00e9-.com",
        "ab--\u00e9.com",
        "-x.com",
        "x-.com",
        // Case and mapping.
        "\u00c9XAMPLE.com",
        "\u2167.com",
        "\u01c5.com",
        "\u0130.com",
        "\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com",
        "a\u0300.com",
        "\u0300a.com",
        "%C3%A9.com",
        "\u00e9%2Ecom",
        "\U0001f4a9.la",
        // Mapping into a number or a forbidden character.
        "\uff11\uff12\uff17.\uff10.\uff10.\uff11",
        "0x\uff17f.1",
        "\u00e9.0x10",
        "\u00e9.1",
        "a\u00a0b",
        "a\uff05b",
        "a\uff1ab",
        "\u2100.com",
        "a\u2028b",
        "a\ufffdb",
        "a\u3000b",
    };
    std::vector<std::string> addresses;
    for (const auto& h : hosts) addresses.push_back("https://" + h + "/p");
    for (const char* a :
         {"https://h/a^b", "https://h/a^b?c^d#e^f", "https://a^b:c^d@h/", "https://h/a`b{c}|d"})
        addresses.push_back(a);
    return addresses;
}

// Node's URL, the standard as browsers build it: for each address its text and host, or null.
constexpr const char* kNodeUrl = R"(
const inputs = JSON.parse(require("fs").readFileSync(0, "utf8"));
console.log(JSON.stringify(inputs.map(a => {
    try { const u = new URL(a); return {href: u.href, host: u.hostname}; } catch (e) { return null; }
})));
)";

std::optional<std::string> node_program() {
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / "node";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

TEST(UrlParser, MapsHostsAsNodesUrlDoes) {
    const auto node = node_program();
    if (!node) GTEST_SKIP() << "no node on PATH to compare with";
    const auto addresses = tricky_addresses();
    auto r = orvex::test::run_process({*node, "-e", kNodeUrl},
                                      {.stdin_text = nlohmann::json(addresses).dump()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = nlohmann::json::parse(r.out);
    ASSERT_EQ(expected.size(), addresses.size());
    std::size_t refused = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        auto url = fw::parse_url(addresses[i]);
        if (expected[i].is_null()) {
            ++refused;
            EXPECT_FALSE(url.ok()) << "parsed as " << url->serialize();
            continue;
        }
        ASSERT_TRUE(url.ok()) << url.error() << "; node: " << expected[i];
        EXPECT_EQ(url->serialize(), expected[i]["href"].get<std::string>());
        EXPECT_EQ(fw::url_host(*url), expected[i]["host"].get<std::string>());
    }
    std::printf("[ figures  ] %zu addresses compared with node, %zu of them refused\n",
                addresses.size(), refused);
}

}  // namespace

TEST(Url, NulInsideAnIpv6HostIsRefused) {
    // It must not end the address early and leave "[::1]".
    constexpr char text[] = "https://[::1\0evil]/";
    EXPECT_FALSE(fw::parse_url(std::string_view(text, sizeof text - 1)));
}
