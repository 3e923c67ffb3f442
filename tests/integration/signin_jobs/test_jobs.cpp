// The sign-in commands' blocking jobs against the real keyring and a fake platform: their
// requests, outcome texts, log lines and what they leave in the secret store.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "fake_platform.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shared_signin/vault.hpp"
#include "signin/jobs.hpp"
#include "test_env.hpp"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using test::Reply;

// Four distinct values, so the log can be searched for each, and a request or record carrying the
// wrong one fails its comparison.
constexpr const char* kAccess = "access-token-of-the-page";
constexpr const char* kTicket = "ticket-0123456789abcdef";
constexpr const char* kSessionToken = "session-access-token";
constexpr const char* kRefresh = "rt-refresh-token-from-the-platform";

// The defaults give a session that the jobs accept. Tests override one argument to spoil a single
// field or to tell sessions apart.
nlohmann::json session_body(const std::string& user = "user_42",
                            const std::string& refresh = kRefresh) {
    return {{"user", {{"id", user}}}, {"token", kSessionToken}, {"refreshToken", refresh}};
}

class JobsTest : public test::IsolatedTest {
protected:
    // The environment must point at the fake platform before a job runs. The replies set here make
    // each step succeed, and a test replaces those it wants to differ. Capturing starts last, so
    // output from the setup stays out of the compared log.
    void SetUp() override {
        IsolatedTest::SetUp();
        test::set_env("ORVEX_TEST_PLATFORM_ORIGIN", platform.origin().c_str());
        test::set_env("ORVEX_TEST_CA_FILE", platform.ca_file().c_str());
        ASSERT_TRUE(vault.clear().ok());
        platform.on_post("/api/sso/ticket", Reply::json({{"ticket", kTicket}}));
        platform.on_post("/api/sso/client-session", Reply::json(session_body()));
        platform.on_post("/api/auth/logout", Reply::json({{"ok", true}}));
        ::testing::internal::CaptureStderr();
    }
    // Closes the capture opened by SetUp or by the latest take_log().
    void TearDown() override {
        log = ::testing::internal::GetCapturedStderr();
        // Nothing a job writes may carry a token or ticket.
        for (const char* secret : {kAccess, kTicket, kSessionToken, kRefresh}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        }
        (void)vault.clear();
        IsolatedTest::TearDown();
    }

    // Returns what was written since the previous call and opens a new capture, so a test can
    // check one job's lines alone. GoogleTest allows one stderr capture at a time, so the old one
    // must end first, and TearDown relies on finding one open.
    std::string take_log() {
        log = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return log;
    }

    // A failed load and an absent record both come back as nullopt, so a value here means that the
    // store answered and the record was valid.
    std::optional<signin::SharedRecord> stored() {
        auto loaded = signin::load_shared_record(vault);
        return loaded ? *loaded : std::nullopt;
    }

    signin::Vault vault;
    test::FakePlatform platform;
    std::string log;
};

TEST_F(JobsTest, MintExchangesTheAccessTokenAndStoresTheSession) {
    // Leading spaces only: the receiving side of a header drops trailing ones by the rules.
    auto r = run_mint_job(signin_dir, std::string("  ") + kAccess);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(*r);

    // The header expected below has three spaces after `Bearer`: one separates the scheme from the
    // token, and two come from the argument.
    auto tickets = platform.requests_to("/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    // Sent as the page gave it, spaces and all.
    EXPECT_EQ(tickets[0].header("Authorization"), std::string("Bearer   ") + kAccess);
    EXPECT_EQ(tickets[0].body, R"({"panel":"kelo-desktop"})");
    auto sessions = platform.requests_to("/api/sso/client-session");
    ASSERT_EQ(sessions.size(), 1u);
    // The ticket from the first reply is the whole body of the second request. This links the two
    // steps: access token to ticket, then ticket to session.
    EXPECT_EQ(sessions[0].json(), nlohmann::json({{"ticket", kTicket}}));

    auto rec = stored();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->user_id(), "user_42");
    EXPECT_EQ(rec->refresh_token(), kRefresh);
    EXPECT_EQ(take_log(), "[orvex-signin] mint: shared record written\n");
    // The lock file must be gone once the job returns, as its presence would suggest a job still
    // at work.
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
}

TEST_F(JobsTest, AdoptSpendsTheTicketUntrimmed) {
    auto r = run_adopt_job(signin_dir, std::string(kTicket) + "\t");
    ASSERT_TRUE(r) << r.error();
    // Adopting starts with a ticket already in hand, so the first of the two requests is skipped.
    EXPECT_TRUE(platform.requests_to("/api/sso/ticket").empty());
    auto sessions = platform.requests_to("/api/sso/client-session");
    ASSERT_EQ(sessions.size(), 1u);
    // The tab survives because the ticket travels inside a JSON string, where trailing whitespace
    // is kept, unlike in a header.
    EXPECT_EQ(sessions[0].json()["ticket"], std::string(kTicket) + "\t");
    ASSERT_TRUE(stored());
    EXPECT_EQ(take_log(), "[orvex-signin] adopt: shared record written\n");
}

TEST_F(JobsTest, BlankArgumentsTouchNeitherLockNorNetwork) {
    // U+3000 is the ideographic space, so blank here covers more than ASCII whitespace.
    auto mint = run_mint_job(signin_dir, " \t\u3000\n");
    ASSERT_FALSE(mint);
    EXPECT_EQ(mint.error(), "bad-token");
    auto adopt = run_adopt_job(signin_dir, "");
    ASSERT_FALSE(adopt);
    EXPECT_EQ(adopt.error(), "bad-ticket");
    EXPECT_TRUE(platform.requests().empty());
    // Even the directory that would hold the lock file is not created, so the argument is checked
    // before the lock is attempted.
    EXPECT_FALSE(std::filesystem::exists(signin_dir));
    EXPECT_EQ(take_log(), "[orvex-signin] mint: bad-token\n[orvex-signin] adopt: bad-ticket\n");
}

TEST_F(JobsTest, PlatformAnswersMapToOutcomes) {
    // Each case spoils one of the two replies and keeps the other valid, so the outcome can be
    // traced to one step. A reply that lacks a field is "bad-reply", while one that is complete
    // but carries an unacceptable value, such as the user id `user 42; drop`, ends as "no-vault".
    struct Case {
        const char* name;
        Reply ticket;
        Reply session;
        const char* expected;
    } cases[] = {
        {"ticket 401", Reply::text(401, "no"), Reply::json(session_body()), "refused"},
        {"ticket 403", Reply::text(403, "no"), Reply::json(session_body()), "refused"},
        {"ticket 500", Reply::text(500, "oops"), Reply::json(session_body()), "unavailable"},
        {"ticket 302", Reply::text(302, ""), Reply::json(session_body()), "unavailable"},
        {"ticket not json", Reply::text(200, "<html>"), Reply::json(session_body()), "bad-reply"},
        {"ticket too short", Reply::json({{"ticket", "short"}}), Reply::json(session_body()),
         "bad-reply"},
        {"session 401", Reply::json({{"ticket", kTicket}}), Reply::text(401, ""), "refused"},
        {"session 503", Reply::json({{"ticket", kTicket}}), Reply::text(503, ""), "unavailable"},
        {"session without user", Reply::json({{"ticket", kTicket}}),
         Reply::json({{"token", "t"}, {"refreshToken", kRefresh}}), "bad-reply"},
        {"session with an invalid user id", Reply::json({{"ticket", kTicket}}),
         Reply::json(session_body("user 42; drop")), "no-vault"},
        {"session with an invalid refresh token", Reply::json({{"ticket", kTicket}}),
         Reply::json(session_body("user_42", "")), "no-vault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.on_post("/api/sso/ticket", c.ticket);
        platform.on_post("/api/sso/client-session", c.session);
        auto r = run_mint_job(signin_dir, kAccess);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected);
        // The outcome text doubles as the log text. take_log() empties the capture on each pass,
        // so the comparison covers this case alone.
        EXPECT_EQ(take_log(), std::string("[orvex-signin] mint: ") + c.expected + "\n");
        EXPECT_FALSE(stored());
        // The lock must be released on failure too, or the next case would report "busy" in place
        // of its own outcome.
        EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
    }
}

TEST_F(JobsTest, UnreachablePlatformIsUnavailable) {
    // Replaces the origin set in SetUp with a port where nothing listens. A connection that cannot
    // be made gives the same outcome as the 500 and 503 replies above.
    test::set_env("ORVEX_TEST_PLATFORM_ORIGIN",
                  ("https://127.0.0.1:" + std::to_string(test::closed_local_port())).c_str());
    auto r = run_adopt_job(signin_dir, kTicket);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unavailable");
}

TEST_F(JobsTest, AnotherHolderOfTheLockMakesEveryJobBusy) {
    // `held` keeps the lock until the test ends, so none of the three jobs can obtain it.
    auto held = signin::acquire_lock(signin_dir, 1000ms);
    ASSERT_TRUE(held);
    // Started together so that their waits for the lock overlap instead of adding up.
    auto mint = std::async(std::launch::async, [&] { return run_mint_job(signin_dir, kAccess); });
    auto adopt = std::async(std::launch::async, [&] { return run_adopt_job(signin_dir, kTicket); });
    auto forget = std::async(std::launch::async, [&] { return run_forget_job(signin_dir); });
    // Pointers, because futures cannot be copied into the list.
    for (auto* f : {&mint, &adopt, &forget}) {
        auto r = f->get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "busy");
    }
    // The jobs finish in no fixed order, so each line is searched for and the log is not compared
    // as a whole.
    const std::string lines = take_log();
    for (const char* line : {"mint: busy\n", "adopt: busy\n", "forget: busy\n"}) {
        EXPECT_NE(lines.find(std::string("[orvex-signin] ") + line), std::string::npos) << line;
    }
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(JobsTest, ForgetRemovesTheRecordAndStampsEachTime) {
    ASSERT_TRUE(run_mint_job(signin_dir, kAccess));
    // Drops the mint's line, so the final comparison sees the two forgets alone.
    take_log();

    auto first = run_forget_job(signin_dir);
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    EXPECT_FALSE(stored());
    const auto stamp = signin::read_signed_out_at(signin_dir);
    EXPECT_GT(stamp, 0);
    ASSERT_EQ(platform.requests_to("/api/auth/logout").size(), 1u);

    auto second = run_forget_job(signin_dir);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    // The stamp must move strictly forward, even though no record was left to remove and the calls
    // follow each other closely.
    EXPECT_GT(signin::read_signed_out_at(signin_dir), stamp);
    // Without a record there is nothing to end at the platform.
    EXPECT_EQ(platform.requests_to("/api/auth/logout").size(), 1u);
    EXPECT_EQ(take_log(),
              "[orvex-signin] forget: record removed\n[orvex-signin] forget: no record\n");
}

TEST_F(JobsTest, TwoMintsAtOnceBothSucceedOneAfterTheOther) {
    // The first session's reply is slow, so the second job must wait for the lock.
    platform.on_post("/api/sso/client-session", [](const test::RecordedRequest&) {
        // Atomic because the handler may run on more than one server thread. The count goes into
        // the user id, so the first session belongs to user_1 and the second to user_2, and the
        // surviving record tells which was written last.
        static std::atomic<int> calls{0};
        Reply r = Reply::json(session_body("user_" + std::to_string(++calls)));
        if (calls == 1) r.delay_headers = 500ms;
        return r;
    });
    auto a = std::async(std::launch::async, [&] { return run_mint_job(signin_dir, kAccess); });
    // Once the first job's session request has arrived, that job already holds the lock. Starting
    // the second job earlier would leave their order to chance.
    ASSERT_TRUE(platform.wait_for_requests("/api/sso/client-session", 1, 5s));
    auto b = std::async(std::launch::async, [&] { return run_mint_job(signin_dir, kAccess); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra) << ra.error();
    ASSERT_TRUE(rb) << rb.error();
    auto rec = stored();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->user_id(), "user_2");  // the later record stands
    // Two requests show that the second job ran its own exchange after waiting and did not settle
    // for the first one's record.
    EXPECT_EQ(platform.requests_to("/api/sso/client-session").size(), 2u);
}

}  // namespace
}  // namespace orvex
