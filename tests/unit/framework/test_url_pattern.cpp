// URL patterns: the standard's reading of a pattern text, the widening of what the text
// leaves open, and matching against parsed addresses.
#include <gtest/gtest.h>

#include "base/url_pattern.hpp"

namespace {

using fw::UrlComponent;

TEST(UrlPattern, ReadsAnOriginTextAsTheStandardDoes) {
    auto p = fw::UrlPattern::compile("https://kelo.orvex.ir");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->text(), "https://kelo.orvex.ir");
    EXPECT_EQ(p->pattern_string(UrlComponent::protocol), "https");
    EXPECT_EQ(p->pattern_string(UrlComponent::username), "*");
    EXPECT_EQ(p->pattern_string(UrlComponent::password), "*");
    EXPECT_EQ(p->pattern_string(UrlComponent::hostname), "kelo.orvex.ir");
    EXPECT_EQ(p->pattern_string(UrlComponent::port), "");  // the default port only
    EXPECT_EQ(p->pattern_string(UrlComponent::pathname), "*");
    EXPECT_EQ(p->pattern_string(UrlComponent::search), "*");
    EXPECT_EQ(p->pattern_string(UrlComponent::hash), "*");
}

TEST(UrlPattern, ConstructorStringComponents) {
    struct Case {
        const char* text;
        std::optional<std::string> hostname, port, pathname, search, hash;
    };
    const Case cases[] = {
        {"https://example.com", "example.com", "", std::nullopt, std::nullopt, std::nullopt},
        {"https://example.com/", "example.com", "", "/", std::nullopt, std::nullopt},
        {"https://example.com?q", "example.com", "", "/", "q", std::nullopt},
        {"https://example.com#h", "example.com", "", "/", "", "h"},
        {"https://example.com:8443/a", "example.com", "8443", "/a", std::nullopt, std::nullopt},
        {"https://*.example.com", "*.example.com", "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto init = fw::parse_constructor_string(c.text);
        ASSERT_TRUE(init.ok()) << init.error();
        EXPECT_EQ(init->protocol, std::optional<std::string>("https"));
        EXPECT_FALSE(init->username.has_value());
        EXPECT_FALSE(init->password.has_value());
        EXPECT_EQ(init->hostname, c.hostname);
        EXPECT_EQ(init->port, c.port);
        EXPECT_EQ(init->pathname, c.pathname);
        EXPECT_EQ(init->search, c.search);
        EXPECT_EQ(init->hash, c.hash);
    }
}

struct MatchCase {
    const char* pattern;
    const char* address;
    bool matches;
};

const MatchCase kMatches[] = {
    // An origin: every page of it on the default port, whatever the path, query, fragment
    // or credentials.
    {"https://kelo.orvex.ir", "https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18", true},
    {"https://kelo.orvex.ir", "https://kelo.orvex.ir", true},
    {"https://kelo.orvex.ir", "https://KELO.orvex.ir:443/x#y", true},
    {"https://kelo.orvex.ir", "https://user:pw@kelo.orvex.ir/", true},
    {"https://kelo.orvex.ir", "https://kelo.orvex.ir:8443/", false},
    {"https://kelo.orvex.ir", "http://kelo.orvex.ir/", false},
    {"https://kelo.orvex.ir", "wss://kelo.orvex.ir/", false},
    {"https://kelo.orvex.ir", "https://kelo.orvex.ir.evil.test/", false},
    {"https://kelo.orvex.ir", "https://x.kelo.orvex.ir/", false},
    {"https://kelo.orvex.ir", "https://evil.test/?https://kelo.orvex.ir", false},
    {"https://kelo.orvex.ir", "https://kelo.orvex.ir\\@evil.test/", true},
    {"https://kelo.orvex.ir", "https://evil.test\\@kelo.orvex.ir/", false},
    {"https://kelo.orvex.ir", "not an address", false},
    {"https://KELO.Orvex.IR", "https://kelo.orvex.ir/", true},
    // "*." before a domain: sub-domains at any depth, not the domain itself.
    {"https://*.orvex.ir", "https://a.orvex.ir/", true},
    {"https://*.orvex.ir", "https://a.b.orvex.ir/x?y#z", true},
    {"https://*.orvex.ir", "https://orvex.ir/", false},
    {"https://*.orvex.ir", "https://aorvex.ir/", false},
    {"https://*.orvex.ir", "https://a.orvex.ir.evil.test/", false},
    {"https://*.orvex.ir", "https://a.orvex.ir:444/", false},
    {"https://*.orvex.ir", "https://evil.test/.orvex.ir", false},
    {"https://*.orvex.ir", "http://a.orvex.ir/", false},
    // What the text leaves open is widened.
    {"https://example.com/", "https://example.com/a/b", true},
    {"https://example.com?", "https://example.com/a?b", true},
    {"https://example.com#", "https://example.com/a?b#c", true},
    {"https://example.com#frag", "https://example.com/x?q#frag", true},
    {"https://example.com#frag", "https://example.com/x?q#other", false},
    // What it names is matched.
    {"https://example.com/app/*", "https://example.com/app/x/y", true},
    {"https://example.com/app/*", "https://example.com/app/", true},
    {"https://example.com/app/*", "https://example.com/app", false},
    {"https://example.com/app/*", "https://example.com/other", false},
    {"https://example.com/app", "https://example.com/app?x#y", true},
    {"https://example.com/app", "https://example.com/app/", false},
    {"https://example.com/app?x=1", "https://example.com/app?x=1#h", true},
    {"https://example.com/app?x=1", "https://example.com/app?x=2", false},
    {"https://example.com/a b", "https://example.com/a%20b", true},
    // Ports.
    {"https://example.com:8443", "https://example.com:8443/", true},
    {"https://example.com:8443", "https://example.com/", false},
    {"https://example.com:443", "https://example.com/", true},
    {"https://example.com:*", "https://example.com:8443/", true},
    {"https://*", "https://anything.test/", true},
    {"https://*", "https://anything.test:8443/", false},
    // Hosts in their normalised form.
    {"https://b\xc3\xbc"
     "cher.de",
     "https://xn--bcher-kva.de/", true},
    {"https://[\\:\\:1]", "https://[0::1]/", true},
};

TEST(UrlPattern, MatchesAddresses) {
    for (const auto& c : kMatches) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.address);
        auto p = fw::UrlPattern::compile(c.pattern);
        ASSERT_TRUE(p.ok()) << p.error();
        EXPECT_EQ(p->matches(std::string_view(c.address)), c.matches);
    }
}

TEST(UrlPattern, RefusesTextsItCannotCompile) {
    for (const char* bad : {
             "kelo.orvex.ir",              // no protocol: relative
             "/app",                       // relative
             "",                           //
             "https://example.com/:id",    // named group
             "https://example.com/(a|b)",  // regular expression
             "https://{a.}?example.com",   // group with a modifier
             "https://example.com/a+",     // modifier
             "https://u:p@example.com",    // ":p" is a named group in a pattern
             "https://exa mple.com",       // not a host
             "https://example.com:99999",  // not a port
             "https://example.com:8x",     //
             "https://[::1]",              // unescaped ":" in a pattern starts a name
         }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fw::UrlPattern::compile(bad).ok());
    }
}

}  // namespace
