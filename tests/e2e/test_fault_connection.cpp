// The platform's connections break in the middle of a reply: cut off inside the body, right
// after the headers, or closed before a byte of the reply. A 2xx reply that does not arrive
// whole is "bad-reply" even when what did arrive reads as JSON; no reply at all, or an error
// status whatever follows it, is "unavailable". The shell answers each call with its text,
// stores nothing, holds no lock afterwards and keeps answering.
#include "fault_replies.hpp"
#include "page_driver.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

constexpr const char* kStored = "rt-e2e-stored-0123456789";

// A whole JSON reply with one line break after it: missing only that byte, what arrived is
// still a complete JSON value.
Reply with_line_break(const json& body) {
    return Reply::text(200, body.dump() + "\n", "application/json");
}

using ConnectionFaultTest = ShellTest;

struct CutCase {
    std::string what;
    std::string command;  // mint or share
    std::string path;     // the request whose connection breaks
    Reply reply;
    std::string error;
};

TEST_F(ConnectionFaultTest, ABrokenReplyIsAnsweredWithItsTextAndNothingIsStored) {
    const std::string ticket_text = kWholeTicket.dump();
    const std::vector<CutCase> cases = {
        {"ticket cut inside its body", "orvex_signin_mint", "/api/sso/ticket",
         Reply::cut(Reply::json(kWholeTicket), 10), "bad-reply"},
        {"ticket cut right after its headers", "orvex_signin_mint", "/api/sso/ticket",
         Reply::cut(Reply::json(kWholeTicket), 0), "bad-reply"},
        {"ticket missing only its last byte", "orvex_signin_mint", "/api/sso/ticket",
         Reply::cut(with_line_break(kWholeTicket), ticket_text.size()), "bad-reply"},
        {"ticket connection closed before the reply", "orvex_signin_mint", "/api/sso/ticket",
         Reply::hang_up_reply(), "unavailable"},
        {"ticket error status cut inside its body", "orvex_signin_mint", "/api/sso/ticket",
         Reply::cut(Reply::text(502, "bad gateway, and a little more"), 4), "unavailable"},
        {"client session cut inside its body", "orvex_signin_mint", "/api/sso/client-session",
         Reply::cut(Reply::json(kWholeSession), 30), "bad-reply"},
        {"client session closed before the reply", "orvex_signin_mint", "/api/sso/client-session",
         Reply::hang_up_reply(), "unavailable"},
        {"share: client session cut inside its body", "orvex_signin_share",
         "/api/sso/client-session", Reply::cut(Reply::json(kWholeSession), 30), "bad-reply"},
        {"share: client session missing only its last byte", "orvex_signin_share",
         "/api/sso/client-session",
         Reply::cut(with_line_break(kWholeSession), kWholeSession.dump().size()), "bad-reply"},
        {"share: client session closed before the reply", "orvex_signin_share",
         "/api/sso/client-session", Reply::hang_up_reply(), "unavailable"},
    };
    PageDriver page(server);
    answer_sign_on_well(server);
    auto& shell = start_shell();
    ASSERT_TRUE(wait_load());
    std::vector<std::string> lines = {"start: own sign-in (no-record)"};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer_sign_on_well(server);
        server.platform().on_post(c.path, c.reply);
        const json args = c.command == "orvex_signin_mint"
                              ? json{{"access", "at-e2e-page-0123456789"}}
                              : json{{"ticket", "tk-e2e-page-0123456789abcdef"}};
        EXPECT_EQ(page.call(c.command, args), rejected(c.error));
        lines.push_back((c.command == "orvex_signin_mint" ? "mint: " : "adopt: ") + c.error);
        EXPECT_FALSE(stored_record());
        EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
        EXPECT_TRUE(shell.running());
    }

    // Whole replies again: the shell signs in as if nothing had happened.
    answer_sign_on_well(server);
    EXPECT_EQ(page.call("orvex_signin_mint", {{"access", "at-e2e-page-0123456789"}}),
              resolved(true));
    lines.push_back("mint: shared record written");
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->refresh_token(), kWholeSession["refreshToken"]);

    // Sign-out everywhere does not read the logout's reply: a connection closed under it
    // changes nothing.
    server.platform().on_post("/api/auth/logout", Reply::hang_up_reply());
    const int loads = static_cast<int>(load_reports());
    EXPECT_EQ(page.call("orvex_signin_forget"), resolved(true));
    lines.push_back("forget: record removed");
    EXPECT_EQ(server.platform().requests_to("/api/auth/logout").size(), 1u);
    EXPECT_FALSE(stored_record());
    EXPECT_GT(signin::read_signed_out_at(signin_dir), 0);
    // Its own stamp brings this window back to the start address, like one from elsewhere.
    ASSERT_TRUE(wait_load([&](const json& r) { return r["load"].get<int>() > loads; }));
    lines.push_back(kSignedOutLine);
    EXPECT_EQ(page.call("orvex_signin_state"), resolved({{"signed_in", false}}));

    EXPECT_TRUE(shell.running());
    EXPECT_EQ(test::signin_log_lines(shell.err()), lines);
}

struct HandOffCut {
    std::string what;
    std::string path;
    Reply reply;
    bool rotated;  // whether the rotated record was stored before the break
};

// At start-up a broken reply is "offline": the window opens on the start address, and the
// stored record is the one from before, or the rotated one once its refresh had gone through.
TEST_F(ConnectionFaultTest, ABrokenReplyAtStartUpOpensTheStartAddress) {
    const std::vector<HandOffCut> cases = {
        {"refresh cut inside its body", "/api/auth/refresh",
         Reply::cut(
             Reply::json({{"token", "at-e2e-x"}, {"refreshToken", "rt-e2e-x-0123456789abcdef"}}),
             12),
         false},
        {"refresh closed before the reply", "/api/auth/refresh", Reply::hang_up_reply(), false},
        {"ticket cut inside its body", "/api/sso/ticket", Reply::cut(Reply::json(kWholeTicket), 10),
         true},
        {"ticket closed before the reply", "/api/sso/ticket", Reply::hang_up_reply(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelServer s;
        s.platform().on_post(c.path, c.reply);
        ASSERT_TRUE(vault.clear().ok());
        store_record("user_e2e", kStored);

        auto& shell = start_shell({}, {}, &s);
        auto load = wait_load({}, kWait, &s);
        ASSERT_TRUE(load);
        EXPECT_EQ(load->at("href"), s.panel_address());
        EXPECT_EQ(load->at("first").at("cookie"), "");
        EXPECT_TRUE(s.platform().requests_to("/api/sso/session").empty());
        EXPECT_EQ(test::signin_log_lines(shell.err()),
                  std::vector<std::string>{"start: own sign-in (offline)"});
        auto record = stored_record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->refresh_token(),
                  c.rotated ? s.issued_refresh_tokens().at(0) : std::string(kStored));
        EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
        EXPECT_TRUE(shell.running());
        shell.stop();
    }
}

}  // namespace
}  // namespace orvex::e2e
