// The sign-on client against a real HTTPS server on 127.0.0.1 (the fake platform).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "shared_signin/net/signon_client.hpp"
#include "test_certificate.hpp"
#include "test_env.hpp"

namespace orvex::signin {
namespace {

using test::FakePlatform;
using test::RecordedRequest;
using test::Reply;
using namespace std::chrono_literals;

// Sends the client's four requests to a local HTTPS server with scripted replies and checks what
// comes back and what the server received. A case sets a reply for a path, calls one of the
// request functions with a client, and compares the outcome by name. The status is judged first,
// then the body's size and shape, so the tables pair good bodies with bad statuses and the
// reverse. Other cases cover headers, reuse of the connection, certificates and time limits. The
// client must be built after the platform, since it needs the platform's origin and CA file.
constexpr const char* kTicket16 = "0123456789abcdef";

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an error kind is added.
const char* name_of(NetError e) {
    switch (e) {
        case NetError::Rejected:
            return "Rejected";
        case NetError::Network:
            return "Network";
        case NetError::BadResponse:
            return "BadResponse";
    }
    return "?";
}

// "ok" or the error kind's name, so a table row's failure shows both sides.
template <class T>
std::string outcome(const Result<T, NetError>& r) {
    return r ? "ok" : name_of(r.error());
}

class SignonClientTest : public test::IsolatedTest {
protected:
    // Built after the case's own folders exist: the server keeps its certificate in TMPDIR.
    void SetUp() override {
        IsolatedTest::SetUp();
        platform = std::make_unique<FakePlatform>();
        // The client is held in an optional because it can be built only once the server's origin
        // is known.
        client.emplace(client_for(*platform));
    }

    // The CA file comes from the same platform as the origin; the two have to match or the
    // handshake fails.
    HttpClient client_for(const FakePlatform& p) {
        return HttpClient(ClientOptions{p.origin(), p.ca_file().string()});
    }

    std::unique_ptr<FakePlatform> platform;
    // Declared after the platform, so it is destroyed first and its connection is gone before the
    // server is.
    std::optional<HttpClient> client;
};

TEST_F(SignonClientTest, StatusDecidesBeforeTheBody) {
    // A ticket that would pass. Sent with a refusing status it shows that a good body cannot turn
    // the answer into a success.
    const nlohmann::json good = {{"ticket", kTicket16}};
    struct Case {
        int status;
        std::string body;
        const char* expected;
    };
    // 401 and 403 mean that the credentials were refused. The other statuses outside the 2xx range
    // count as Network, which keeps a server fault from looking like a refusal.
    const Case cases[] = {
        {401, good.dump(), "Rejected"},
        {401, "", "Rejected"},
        {403, "<html>no</html>", "Rejected"},
        {403, good.dump(), "Rejected"},
        {400, good.dump(), "Network"},
        {404, good.dump(), "Network"},
        {429, good.dump(), "Network"},
        {500, good.dump(), "Network"},
        {302, good.dump(), "Network"},  // a redirect is never followed
        {200, good.dump(), "ok"},
        {201, good.dump(), "ok"},
    };
    for (const auto& c : cases) {
        platform->on_post("/api/sso/ticket", Reply::text(c.status, c.body, "application/json"));
        auto r = mint_ticket(*client, "access");
        EXPECT_EQ(outcome(r), c.expected) << "status " << c.status << " body " << c.body;
        // The ticket may be read only on success, since an error result holds no value.
        if (r) {
            EXPECT_EQ(*r, kTicket16);
        }
    }
}

TEST_F(SignonClientTest, RefusalIsDecidedWithoutWaitingForItsBody) {
    Reply refused = Reply::text(401, R"({"error":"expired"})");
    // The headers go out at once and only the body is held back, so the status is known long
    // before the body.
    refused.delay_body = 30s;
    platform->on_post("/api/sso/ticket", refused);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(mint_ticket(*client, "access")), "Rejected");
    // A client that waited for the body would need its 8 s body limit and miss this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The most of a reply's body that the client keeps.
constexpr std::size_t kReplyCap = 1 << 20;

// White space after a JSON value is allowed, so the padded text stays valid and only its size
// decides. The size must not be below the text's length, or resize would cut it.
std::string padded_to(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

TEST_F(SignonClientTest, TicketReplyMustHoldAStringOfSixteenBytes) {
    struct Case {
        std::string body;
        const char* expected;
    };
    // The whole body has to be one JSON object whose ticket is a string of enough bytes: 15 fail
    // and 16 pass. Bytes are counted after decoding, so eight escaped characters of two UTF-8
    // bytes each make 16.
    const Case cases[] = {
        {"", "BadResponse"},
        {"not json", "BadResponse"},
        {R"({"ticket":"0123456789abcdef"} trailing)", "BadResponse"},
        {R"(["0123456789abcdef"])", "BadResponse"},
        {R"({"ticket":12345678901234567890})", "BadResponse"},
        {R"({"other":"0123456789abcdef"})", "BadResponse"},
        {R"({"ticket":"0123456789abcde"})", "BadResponse"},  // 15 bytes
        {"\r\n {\"ticket\":\"0123456789abcdef\",\"extra\":[1]} \n", "ok"},
        {R"({"ticket":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})", "ok"},  // 16 bytes
        // The body's cap, 1 MiB in all (it arrives in many pieces): white space after the
        // object fills it to the byte, or one byte past it.
        {padded_to(R"({"ticket":"0123456789abcdef"})", kReplyCap), "ok"},
        {padded_to(R"({"ticket":"0123456789abcdef"})", kReplyCap + 1), "BadResponse"},
    };
    for (const auto& c : cases) {
        platform->on_post("/api/sso/ticket", Reply::text(200, c.body, "application/json"));
        // The message shows the first 64 bytes and the size, because the padded bodies are over a
        // million bytes long.
        EXPECT_EQ(outcome(mint_ticket(*client, "access")), c.expected)
            << "body: " << c.body.substr(0, 64) << " (" << c.body.size() << " bytes)";
    }
}

TEST_F(SignonClientTest, ClientSessionNeedsAUserIdAndTwoTokenStrings) {
    struct Case {
        nlohmann::json body;
        const char* expected;
    };
    // The user must be an object with a non-empty string as its id. The two tokens must be strings
    // but may be empty, as the second row shows, and unknown keys are ignored. A number or null in
    // place of a string fails the whole reply.
    const Case cases[] = {
        {{{"user", {{"id", "u-1"}}}, {"token", "at"}, {"refreshToken", "rt"}}, "ok"},
        {{{"user", {{"id", "u-1"}, {"name", "N"}}}, {"token", ""}, {"refreshToken", ""}, {"x", 1}},
         "ok"},
        {{{"user", {{"id", ""}}}, {"token", "at"}, {"refreshToken", "rt"}}, "BadResponse"},
        {{{"user", {{"id", 42}}}, {"token", "at"}, {"refreshToken", "rt"}}, "BadResponse"},
        {{{"user", "u-1"}, {"token", "at"}, {"refreshToken", "rt"}}, "BadResponse"},
        {{{"id", "u-1"}, {"token", "at"}, {"refreshToken", "rt"}}, "BadResponse"},
        {{{"user", {{"id", "u-1"}}}, {"refreshToken", "rt"}}, "BadResponse"},
        {{{"user", {{"id", "u-1"}}}, {"token", "at"}, {"refreshToken", 7}}, "BadResponse"},
        {{{"user", {{"id", "u-1"}}}, {"token", nullptr}, {"refreshToken", "rt"}}, "BadResponse"},
    };
    for (const auto& c : cases) {
        platform->on_post("/api/sso/client-session", Reply::json(c.body));
        auto r = client_session(*client, kTicket16);
        EXPECT_EQ(outcome(r), c.expected) << "body: " << c.body.dump();
        if (r) {
            // Compared with the row's own body; the first row has different texts in all three
            // fields, so a mix-up between them would show.
            EXPECT_EQ(r->user_id, c.body["user"]["id"]);
            EXPECT_EQ(r->token, c.body["token"]);
            EXPECT_EQ(r->refresh_token, c.body["refreshToken"]);
        }
    }
}

TEST_F(SignonClientTest, RefreshNeedsTwoTokenStrings) {
    platform->on_post("/api/auth/refresh",
                      Reply::json({{"token", "at2"}, {"refreshToken", "rt2"}}));
    // The token sent differs from both tokens in the reply, so handing back the old one would be
    // noticed.
    auto ok = refresh_session(*client, "rt1");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->token, "at2");
    EXPECT_EQ(ok->refresh_token, "rt2");

    // Half a pair is an error: the old refresh token is not quietly kept in place of the missing
    // one.
    platform->on_post("/api/auth/refresh", Reply::json({{"token", "at2"}}));
    EXPECT_EQ(outcome(refresh_session(*client, "rt1")), "BadResponse");
    // The pair is complete this time, but the status decides before it is read.
    platform->on_post("/api/auth/refresh",
                      Reply::json({{"token", "at2"}, {"refreshToken", "rt2"}}, 403));
    EXPECT_EQ(outcome(refresh_session(*client, "rt1")), "Rejected");
}

TEST_F(SignonClientTest, SendsCompactByteOrderedJsonWithTheClientsHeaders) {
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}));
    platform->on_post(
        "/api/sso/client-session",
        Reply::json({{"user", {{"id", "u"}}}, {"token", "a"}, {"refreshToken", "r"}}));
    platform->on_post("/api/auth/refresh", Reply::json({{"token", "a"}, {"refreshToken", "r"}}));
    platform->on_post("/api/auth/logout", Reply::json(nullptr));

    // Spaces and punctuation in the token show that it goes into the header without any escaping.
    ASSERT_TRUE(mint_ticket(*client, " tok.en/=+~ "));
    ASSERT_TRUE(client_session(*client, "tick et"));
    ASSERT_TRUE(refresh_session(*client, "refresh-1"));
    logout_everywhere(*client, "refresh-2");

    // Each call returns before the next starts, so the recorded order is the order of the calls.
    const auto sent = platform->requests();
    // Has to stop the test on a mismatch, because the loop uses the same index for the four
    // expected rows.
    ASSERT_EQ(sent.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"/api/sso/ticket", R"({"panel":"kelo-desktop"})"},
        {"/api/sso/client-session", R"({"ticket":"tick et"})"},
        {"/api/auth/refresh", R"({"refreshToken":"refresh-1"})"},
        {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"refresh-2"})"},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const RecordedRequest& r = sent[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, expected[i].first);
        EXPECT_EQ(r.body, expected[i].second);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Accept"), "*/*");
        EXPECT_EQ(r.header("User-Agent"), "OrvexDesktop-Signin/0.1.0");
        // Only the ticket request carries a token in this header; the other three send their
        // credential in the body.
        EXPECT_EQ(r.has_header("Authorization"), i == 0) << r.target;
    }
    // Sent as given, inner and leading spaces included (the server trims only the tail).
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer  tok.en/=+~");
}

TEST_F(SignonClientTest, TokenThatCannotBeAHeaderValueFailsBeforeSending) {
    // A good reply is waiting, so a request that slipped through would give "ok" and not Network.
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}));
    // A line break inside the token would end the header and begin another one. The rest are
    // control characters, among them 0x1F, the last one before the space, and 0x7F.
    for (const char* token : {"a\nb", "a\rb", "a\r\nX-Injected: 1", "a\x01", "a\x7F", "\x1F"}) {
        EXPECT_EQ(outcome(mint_ticket(*client, token)), "Network");
    }
    // The length is given because a plain C string would end at the zero byte and leave the
    // harmless token "a".
    EXPECT_EQ(outcome(mint_ticket(*client, std::string("a\0b", 3))), "Network");
    EXPECT_TRUE(platform->requests().empty());

    // A horizontal tab and bytes above 0x7F may stand in a header value.
    EXPECT_EQ(outcome(mint_ticket(*client, "a\tb\xC3\xA9")), "ok");
    // Only the last token reached the server.
    EXPECT_EQ(platform->requests().size(), 1u);
}

TEST_F(SignonClientTest, TextThatIsNotUtf8CannotBeSentAsJson) {
    platform->on_post(
        "/api/sso/client-session",
        Reply::json({{"user", {{"id", "u"}}}, {"token", "a"}, {"refreshToken", "r"}}));
    // The byte 0xFF never occurs in UTF-8, so the body cannot be written as JSON. The caller gets
    // an ordinary error result and nothing is sent. In the ticket request such bytes are allowed,
    // because there the token stands in a header.
    EXPECT_EQ(outcome(client_session(*client, "tick\xFF")), "Network");
    EXPECT_TRUE(platform->requests().empty());
}

TEST_F(SignonClientTest, LogoutDoesNotWaitForTheReplyBody) {
    Reply slow = Reply::json({{"ok", true}});
    slow.delay_body = 30s;
    platform->on_post("/api/auth/logout", slow);
    const auto start = std::chrono::steady_clock::now();
    // The call returns nothing, so the time it takes and the request recorded at the server are
    // all there is to check.
    logout_everywhere(*client, "refresh");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(platform->requests_to("/api/auth/logout").size(), 1u);
}

// A refresh and then a ticket, as at every start: one connection (one handshake, one reading
// of the authorities) for one client, a connection of its own for another.
TEST_F(SignonClientTest, OneClientKeepsOneConnection) {
    platform->on_post("/api/auth/refresh", Reply::json({{"token", "a"}, {"refreshToken", "r"}}));
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}));
    // The first request opens the connection and the second should find it still open.
    ASSERT_TRUE(refresh_session(*client, "rt"));
    ASSERT_TRUE(mint_ticket(*client, "a"));
    // Same server and same CA file, but a separate client, so nothing of the first client's
    // connection may be shared.
    HttpClient other = client_for(*platform);
    ASSERT_TRUE(mint_ticket(other, "a"));
    // A refusal is decided from the status and its connection is dropped; the next request
    // is sent all the same.
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}, 401));
    EXPECT_EQ(outcome(mint_ticket(*client, "a")), "Rejected");
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}));
    EXPECT_EQ(outcome(mint_ticket(*client, "a")), "ok");

    const auto sent = platform->requests();
    ASSERT_EQ(sent.size(), 5u);
    // Guards the comparisons below: if the ports were not recorded, they would all be zero and
    // look equal.
    EXPECT_NE(sent[0].remote_port, 0);
    EXPECT_EQ(sent[1].remote_port, sent[0].remote_port);
    EXPECT_NE(sent[2].remote_port, sent[0].remote_port);
    // The port on the client's side identifies the connection. The refused request still travels
    // on the first one.
    EXPECT_EQ(sent[3].remote_port, sent[0].remote_port);
    // The refused reply's body was not read, so that connection cannot carry another request and a
    // new one was opened.
    EXPECT_NE(sent[4].remote_port, sent[3].remote_port);
}

TEST_F(SignonClientTest, RefusedConnectionIsNetwork) {
    // The CA file is the right one, so the closed port is the only reason left for the failure.
    HttpClient closed(
        ClientOptions{"https://127.0.0.1:" + std::to_string(test::closed_local_port()),
                      platform->ca_file().string()});
    EXPECT_EQ(outcome(mint_ticket(closed, "access")), "Network");
    logout_everywhere(closed, "refresh");  // ignored failure, returns
}

TEST_F(SignonClientTest, ServerCertificateIsVerified) {
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}));
    // A second, unrelated certificate authority. The server keeps its own, so this client has no
    // way to verify it.
    const auto other = test::make_test_certificate(tmp_dir);
    HttpClient wrong_ca(ClientOptions{platform->origin(), other.ca_file.string()});
    EXPECT_EQ(outcome(mint_ticket(wrong_ca, "access")), "Network");
    // No CA file is given, and an authority made for a test is not among those the system knows.
    HttpClient system_only(ClientOptions{platform->origin(), std::nullopt});
    EXPECT_EQ(outcome(mint_ticket(system_only, "access")), "Network");
    // Verification fails during the handshake, before the request is sent, so the access token
    // does not reach a server that could not be verified.
    EXPECT_TRUE(platform->requests().empty());
    // The same server answers the client with the matching CA file, so the failures above came
    // from verification alone.
    EXPECT_EQ(outcome(mint_ticket(*client, "access")), "ok");
}

TEST_F(SignonClientTest, HttpClientTakesTheTestingBuildsOriginAndAuthority) {
    platform->on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket16}}));
    test::set_env("ORVEX_TEST_PLATFORM_ORIGIN", platform->origin().c_str());
    test::set_env("ORVEX_TEST_CA_FILE", platform->ca_file().c_str());
    // The environment is read while the client is being built. The variables are reset before the
    // first request, so the client must work from its own copy of the values.
    HttpClient c = http_client();
    test::set_env("ORVEX_TEST_PLATFORM_ORIGIN", nullptr);
    test::set_env("ORVEX_TEST_CA_FILE", nullptr);
    EXPECT_EQ(c.options().origin, platform->origin());
    EXPECT_EQ(c.options().user_agent, "OrvexDesktop-Signin/0.1.0");
    // These limits are what the timing case below depends on: its windows assume 8 s for the
    // headers and 8 s more for the body.
    EXPECT_EQ(c.options().connect_timeout, 4s);
    EXPECT_EQ(c.options().header_timeout, 8s);
    EXPECT_EQ(c.options().body_timeout, 8s);
    EXPECT_EQ(outcome(mint_ticket(c, "access")), "ok");

    // The bench's knob: a CA file for the sign-on client alone.
    test::set_env("ORVEX_TEST_CA_FILE", "/nonexistent/webview-ca.pem");
    // Both variables are set here, and the one for the sign-on client has to win; otherwise the
    // options would hold the path that does not exist.
    test::set_env("ORVEX_TEST_SIGNON_CA_FILE", platform->ca_file().c_str());
    HttpClient own = http_client();
    test::set_env("ORVEX_TEST_CA_FILE", nullptr);
    test::set_env("ORVEX_TEST_SIGNON_CA_FILE", nullptr);
    EXPECT_EQ(own.options().ca_file, platform->ca_file().string());
}

// The slow cases run side by side: each one is a wait of its own.
TEST_F(SignonClientTest, HeadersAndBodyEachHaveTheirOwnEightSeconds) {
    // The access token names the scenario.
    platform->on_post("/api/sso/ticket", [](const RecordedRequest& r) {
        // The handler works only on the request and on this local reply, so requests that arrive
        // side by side do not affect each other.
        Reply reply = Reply::json({{"ticket", kTicket16}});
        const std::string which = r.header("Authorization");
        if (which == "Bearer silent") return Reply::silent();
        if (which == "Bearer stalled-body") reply.delay_body = 30s;
        // The comma joins both assignments into one statement, so both depend on the condition.
        if (which == "Bearer late-then-stalled") reply.delay_headers = 4s, reply.delay_body = 30s;
        if (which == "Bearer slow-but-whole") reply.delay_headers = 5s, reply.delay_body = 5s;
        if (which == "Bearer slow-headers") reply.delay_headers = 5s;
        return reply;
    });
    struct Run {
        const char* token;
        const char* expected;
        // The window runs from one second below the expected time to three above it: 8 s gives 7
        // to 11, 12 s gives 11 to 15 and 10 s gives 9 to 13.
        std::chrono::seconds at_least, at_most;
    };
    const Run runs[] = {
        {"silent", "Network", 7s, 11s},                  // no status within 8 s of the start
        {"stalled-body", "BadResponse", 7s, 11s},        // headers at once, then 8 s for the body
        {"late-then-stalled", "BadResponse", 11s, 15s},  // the body's 8 s start at the headers
        {"slow-but-whole", "ok", 9s, 13s},               // 10 s in all, each phase within its limit
    };
    // Each future yields the outcome's name and the time its request took.
    std::vector<std::future<std::pair<std::string, std::chrono::steady_clock::duration>>> results;
    // One client, two slow requests in a row: the second has its own limits, not what is
    // left of the first's.
    auto one_client = std::async(std::launch::async, [this] {
        HttpClient own = client_for(*platform);
        // This request uses about 5 s. If its 8 s were shared with the next one, only 3 s would be
        // left and the second request's 5 s header delay would fail.
        const std::string first = outcome(mint_ticket(own, "slow-headers"));
        // Measured from here, so the time covers the second request alone.
        const auto start = std::chrono::steady_clock::now();
        const std::string second = outcome(mint_ticket(own, "slow-but-whole"));
        return std::make_pair(first + "," + second, std::chrono::steady_clock::now() - start);
    });
    for (const auto& run : runs) {
        results.push_back(std::async(std::launch::async, [this, token = run.token] {
            // A client for each thread, so no request waits for another's connection and the
            // measured time is its own.
            HttpClient own = client_for(*platform);
            const auto start = std::chrono::steady_clock::now();
            std::string got = outcome(mint_ticket(own, token));
            return std::make_pair(got, std::chrono::steady_clock::now() - start);
        }));
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        // get() blocks until that run is finished. The futures were added in the order of the
        // rows, so one index serves both.
        const auto [got, took] = results[i].get();
        EXPECT_EQ(got, runs[i].expected) << runs[i].token;
        EXPECT_GE(took, runs[i].at_least) << runs[i].token;
        EXPECT_LE(took, runs[i].at_most) << runs[i].token;
    }
    const auto [got, took] = one_client.get();
    EXPECT_EQ(got, "ok,ok");
    // 5 s for the headers and 5 s for the body make 10 s for the second request.
    EXPECT_GE(took, 9s);
    EXPECT_LE(took, 13s);
    // The held reply is released at once when the server stops.
    const auto stop_start = std::chrono::steady_clock::now();
    // Held replies are still pending here: the stalled body was held for 30 s, and the last result
    // is in after about 15 s. A stop that waited for it would take far longer than the bound
    // below.
    platform->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 4s);
}

}  // namespace
}  // namespace orvex::signin
