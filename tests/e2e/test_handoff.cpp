// The start-up hand-off, seen from outside: with a valid shared record the window's first load
// is the platform's session address with a fresh ticket and the page ends on the start address
// signed in; every other path logs its reason and opens the start address itself.
#include "shared_signin/lock.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

// Seeded as the stored refresh token: a record that still carries it after a run was not rotated,
// and expect_no_secrets looks for it in the shell's output.
constexpr const char* kStored = "rt-e2e-stored-0123456789";
// Compared against log lines from which the "[orvex-signin] " prefix is already gone.
constexpr const char* kHandOffLine = "start: shared session \u2192 ticket hand-off";

class HandOffTest : public ShellTest {
protected:
    // Nothing the shell writes may carry a token or a ticket.
    void expect_no_secrets(const AppProcess& shell, const PanelServer& s) {
        // Both output streams are searched as one text. Call this once the hand-off has ended, and
        // with the server that shell talked to, because the secrets to look for are the ones that
        // server has issued so far.
        const std::string err = shell.err() + shell.out();
        std::vector<std::string> secrets = {kStored};
        for (const auto& list :
             {s.issued_refresh_tokens(), s.issued_access_tokens(), s.minted_tickets()})
            secrets.insert(secrets.end(), list.begin(), list.end());
        for (const auto& secret : secrets)
            EXPECT_EQ(err.find(secret), std::string::npos) << "leaked: " << secret;
    }
};

TEST_F(HandOffTest, AStoredRecordOpensTheWindowSignedInThroughAFreshTicket) {
    store_record("user_e2e", kStored);
    auto& shell = start_shell();
    // The first load is the session address, so this waits for a report that already shows the
    // cookie. The "=" after the name keeps a cookie whose name merely ends differently from
    // matching.
    auto panel = wait_load([](const json& r) {
        return r["first"]["cookie"].get<std::string>().find(std::string(test::kSessionCookie) +
                                                            "=") != std::string::npos;
    });
    ASSERT_TRUE(panel) << "the page never had the session cookie";
    EXPECT_EQ(panel->at("href"), server.panel_address());
    EXPECT_EQ(panel->at("first").at("panel_url"), server.panel_address());

    // The platform saw: refresh, ticket, the session address with that ticket, the panel.
    const auto refreshes = server.platform().requests_to("/api/auth/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    // The body is compared byte for byte, so key names and spacing count. The three pieces join to
    // {"refreshToken":"rt-e2e-stored-0123456789"}.
    EXPECT_EQ(refreshes[0].body, std::string(R"({"refreshToken":")") + kStored + "\"}");
    const auto tickets = server.platform().requests_to("/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    // The ticket request must carry the access token from the refresh just made, which ties the
    // two steps together.
    EXPECT_EQ(tickets[0].header("Authorization"), "Bearer " + server.issued_access_tokens().at(0));
    EXPECT_EQ(tickets[0].body, R"({"panel":"kelo-desktop"})");

    const auto pages = server.page_requests();
    // Further page requests are allowed; only the first two are fixed in order. The size checks
    // come first because the indexing below is unchecked.
    ASSERT_GE(pages.size(), 2u);
    ASSERT_EQ(server.minted_tickets().size(), 1u);
    // The start address travels percent-encoded inside next: %2F is "/", %3F "?", %3D "=" and %26
    // "&", giving /app/zuzave?standalone=1&sv=1.2.0.18. With a bare "&", sv would become a
    // parameter of the session address instead.
    EXPECT_EQ(pages[0].target, "/api/sso/session?ticket=" + server.minted_tickets()[0] +
                                   "&next=%2Fapp%2Fzuzave%3Fstandalone%3D1%26sv%3D1.2.0.18");
    EXPECT_EQ(pages[1].target, std::string(test::kPanelPathQuery));
    EXPECT_NE(pages[1].header("Cookie").find(std::string(test::kSessionCookie) + "=" +
                                             server.session_cookies().at(0)),
              std::string::npos);

    // The record was rotated in the keyring.
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user_e2e");
    EXPECT_EQ(record->refresh_token(), server.issued_refresh_tokens().at(0));

    // Comparing the whole list also rules out a second sign-in line, such as a fallback after the
    // hand-off.
    EXPECT_EQ(test::signin_log_lines(shell.err()), std::vector<std::string>{kHandOffLine});
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
    expect_no_secrets(shell, server);
}

TEST_F(HandOffTest, TheSessionAddressLeadsBackToACommandLineStartAddress) {
    store_record("user_e2e", kStored);
    // The query's "&" and the fragment are both easy to lose when an address is nested in another
    // one.
    const std::string start = server.origin() + "/app/zuzave?standalone=1&from=arg#part";
    start_shell({start});
    auto panel =
        wait_load([](const json& r) { return !r["first"]["cookie"].get<std::string>().empty(); });
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->at("href"), start);
    EXPECT_EQ(panel->at("first").at("panel_url"), start);
    const auto pages = server.page_requests();
    ASSERT_FALSE(pages.empty());
    // next holds the path, query and fragment without the origin. A browser does not send a bare
    // fragment to the server, so "#part" shows up here only because it was encoded into the
    // parameter.
    EXPECT_EQ(test::query_params(pages[0].target)["next"],
              "/app/zuzave?standalone=1&from=arg#part");
}

// Empty and Deleted are checked alike and differ only in whether a record was there before.
// Rotated means the refresh went through and a later step failed.
enum class VaultAfter { Unchanged, Deleted, Rotated, Empty };

// The defaults describe a stored record, a well-behaved platform and a free lock, so a case names
// only what differs. Designated initializers must keep the order of these fields.
struct FallbackCase {
    std::string what;
    bool record = true;
    std::optional<Reply> refresh;  // replaces the platform's rotating refresh
    std::optional<Reply> ticket;   // replaces the platform's ticket
    bool hold_lock = false;
    // The text between the parentheses of the start line: "busy" is expected as "start: own
    // sign-in (busy)".
    std::string reason;
    VaultAfter vault = VaultAfter::Unchanged;
};

// Every path without a ticket ends in the same window: the start address, no session.
TEST_F(HandOffTest, EveryOtherPathLogsItsReasonAndOpensTheStartAddress) {
    // A 401 or 403 deletes the record, while other failures keep it. Ticket failures that keep it
    // leave the rotated one, since the refresh came first. The short ticket has 15 characters and
    // counts as "offline" although its JSON is well formed.
    const std::vector<FallbackCase> cases = {
        {.what = "no record", .record = false, .reason = "no-record", .vault = VaultAfter::Empty},
        {.what = "refresh refused",
         .refresh = Reply::json({{"error", "revoked"}}, 401),
         .reason = "refused",
         .vault = VaultAfter::Deleted},
        {.what = "refresh failing", .refresh = Reply::text(500, "down"), .reason = "offline"},
        {.what = "refresh reply without a refresh token",
         .refresh = Reply::json({{"token", "at-x"}}),
         .reason = "offline"},
        {.what = "ticket refused",
         .ticket = Reply::json({{"error", "no"}}, 403),
         .reason = "refused",
         .vault = VaultAfter::Deleted},
        {.what = "ticket failing",
         .ticket = Reply::text(503, "busy"),
         .reason = "offline",
         .vault = VaultAfter::Rotated},
        {.what = "ticket too short",
         .ticket = Reply::json({{"ticket", "0123456789abcde"}}),
         .reason = "offline",
         .vault = VaultAfter::Rotated},
        {.what = "lock held by another program", .hold_lock = true, .reason = "busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps replaced replies and recorded requests from reaching
        // the next one; the vault is shared, so it is cleared by hand.
        PanelServer s;
        if (c.refresh) s.platform().on_post("/api/auth/refresh", *c.refresh);
        if (c.ticket) s.platform().on_post("/api/sso/ticket", *c.ticket);
        ASSERT_TRUE(vault.clear().ok());
        if (c.record) store_record("user_e2e", kStored);
        // Declared outside the if so that the lock outlives that block and is still held while the
        // shell starts.
        std::optional<signin::LockGuard> held;
        if (c.hold_lock) {
            auto lock = signin::acquire_lock(signin_dir, 1000ms);
            ASSERT_TRUE(lock);
            held.emplace(std::move(*lock));
        }

        auto& shell = start_shell({}, {}, &s);
        auto load = wait_load({}, kWait, &s);
        ASSERT_TRUE(load);
        // Released only after the load, so the shell had to decide while the lock was taken, and
        // before the check below that no device.lock is left.
        held.reset();
        EXPECT_EQ(load->at("href"), s.panel_address());
        EXPECT_EQ(load->at("first").at("cookie"), "");
        const auto pages = s.page_requests();
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages[0].target, std::string(test::kPanelPathQuery));
        EXPECT_TRUE(s.platform().requests_to("/api/sso/session").empty());
        EXPECT_EQ(test::signin_log_lines(shell.err()),
                  std::vector<std::string>{"start: own sign-in (" + c.reason + ")"});
        // Without a record or the lock the stored refresh token must not be spent.
        if (!c.record || c.hold_lock) {
            EXPECT_TRUE(s.platform().requests_to("/api/auth/refresh").empty());
        }

        auto record = stored_record();
        switch (c.vault) {
            case VaultAfter::Empty:
            case VaultAfter::Deleted:
                EXPECT_FALSE(record) << "the record should be gone";
                break;
            case VaultAfter::Unchanged:
                ASSERT_TRUE(record);
                EXPECT_EQ(record->refresh_token(), kStored);
                break;
            case VaultAfter::Rotated:
                ASSERT_TRUE(record);
                EXPECT_EQ(record->refresh_token(), s.issued_refresh_tokens().at(0));
                break;
        }
        EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
        expect_no_secrets(shell, s);
        shell.stop();
    }
}

TEST_F(HandOffTest, SwitchedOffItTouchesNothing) {
    store_record("user_e2e", kStored);
    const auto before = stored_record();
    // The value has blanks around the 0 on purpose: it must still switch the hand-off off.
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", " 0\n"}});
    auto load = wait_load();
    ASSERT_TRUE(load);
    EXPECT_EQ(load->at("href"), server.panel_address());
    EXPECT_EQ(test::signin_log_lines(shell.err()), std::vector<std::string>{"start: off"});
    EXPECT_TRUE(server.platform().requests_to("/api/auth/refresh").empty());
    EXPECT_TRUE(server.platform().requests_to("/api/sso/session").empty());
    auto after = stored_record();
    ASSERT_TRUE(after);
    // The whole record is compared, not just its token.
    EXPECT_EQ(after->to_json(), before->to_json());
    EXPECT_FALSE(std::filesystem::exists(signin_dir));
}

}  // namespace
}  // namespace orvex::e2e
