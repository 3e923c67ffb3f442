#include <gtest/gtest.h>

#include <string>

#include "shared_signin/url/signon_url.hpp"

namespace orvex::signin {
namespace {

TEST(PctEncode, KeepsUnreservedAndEncodesEveryOtherByteInUpperCase) {
    EXPECT_EQ(pct_encode("a b/c~"), "a%20b%2Fc~");
    EXPECT_EQ(pct_encode("\xC3\xA9"), "%C3%A9");  // é
    EXPECT_EQ(pct_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(pct_encode("?&=#%+"), "%3F%26%3D%23%25%2B");
    EXPECT_EQ(pct_encode(std::string("\0\xFF", 2)), "%00%FF");
    EXPECT_EQ(pct_encode(""), "");
}

TEST(NextPath, KeepsPathQueryAndFragmentOnly) {
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18",
         "/app/zuzave?standalone=1&sv=1.2.0.18"},
        {"https://kelo.orvex.ir", "/"},
        {"https://kelo.orvex.ir/", "/"},
        {"https://kelo.orvex.ir?x=1", "/?x=1"},
        {"https://kelo.orvex.ir#top", "/#top"},
        {"https://kelo.orvex.ir//other/p", "/other/p"},
        {"https://kelo.orvex.ir////other/p", "/other/p"},
        {"https://user:pw@kelo.orvex.ir:8443/a/b?q=1#f", "/a/b?q=1#f"},
        // Only the first "://" ends the scheme; later ones are part of the path or query.
        {"https://kelo.orvex.ir/go?to=https://x.example/y", "/go?to=https://x.example/y"},
        // Without "://" the text's own path part is taken from its first "/", "?" or "#".
        {"kelo.orvex.ir/app", "/app"},
        {"/app/zuzave?x=1", "/app/zuzave?x=1"},
        {"?x=1", "/?x=1"},
        {"#frag", "/#frag"},
        {"//evil.example/p", "/evil.example/p"},
        // A browser reads "\\" as "/" and drops tabs and line breaks: "/\\evil" would name a host.
        {"https://kelo.orvex.ir/\\evil.example/p", "/evil.example/p"},
        {"https://kelo.orvex.ir/\t\\evil.example/p", "/evil.example/p"},
        {"https://kelo.orvex.ir/\r\n/evil.example/p", "/evil.example/p"},
        {"kelo.orvex.ir", "/"},
        {"", "/"},
        // White space at both ends goes first, ASCII and Unicode alike.
        {"  \t https://kelo.orvex.ir/app \n", "/app"},
        {"\xC2\xA0https://kelo.orvex.ir/app\xE3\x80\x80", "/app"},
        // An overlong form of a space counts as one at the end; an ill-formed byte is kept.
        {"https://kelo.orvex.ir/app\xC0\xA0", "/app"},
        {"https://kelo.orvex.ir/app\xFF", "/app\xFF"},
        {"   ", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_path(c.address), c.expected) << "address: " << c.address;
    }
}

TEST(SessionUrl, CarriesTheTicketAndTheReturnPathEncoded) {
    const std::string next = next_path("https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18");
    EXPECT_EQ(session_url("https://kelo.orvex.ir", "t k/+", next),
              "https://kelo.orvex.ir/api/sso/session?ticket=t%20k%2F%2B"
              "&next=%2Fapp%2Fzuzave%3Fstandalone%3D1%26sv%3D1.2.0.18");
}

}  // namespace
}  // namespace orvex::signin
