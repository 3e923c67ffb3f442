// The secret store dies in the middle of sign-in work. The work that needed it answers
// "no-vault" (the start-up hand-off opens the window on its own sign-in instead), the shell
// keeps running and answering, and once the store is back the record that was stored before is
// there unchanged: nothing lost, nothing half-written. The store is this run's own
// gnome-keyring-daemon, killed with SIGKILL and started again on the same keyring files.
#include <libsecret/secret.h>

#include "fault_replies.hpp"
#include "page_driver.hpp"
#include "secret_service.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

constexpr const char* kStored = "rt-e2e-stored-0123456789";

class KeyringFaultTest : public ShellTest {
protected:
    void TearDown() override {
        // A case that failed before the store came back must not take it from the next case.
        if (!test::secret_service_answers()) (void)bring_the_store_back();
        ShellTest::TearDown();
    }

    static bool bring_the_store_back() {
        const bool started = test::start_secret_service(kWait);
        // libsecret learns that the store went away from a bus-name watch that the main loop
        // dispatches; the shell runs one, this test process does not, so its own connection
        // still points at the dead store until it is dropped here.
        secret_service_disconnect();
        return started;
    }

    std::optional<std::string> stored_secret() const {
        auto secret = vault.get_secret();
        if (!secret || !*secret) return std::nullopt;
        return **secret;
    }
};

enum class Work { Mint, Forget, HandOff };

struct KillCase {
    std::string what;
    Work work;
    std::string held_path;  // the request during which the store dies
    std::string log_line;
};

TEST_F(KeyringFaultTest, TheStoreDyingMidJobIsNoVaultAndLosesNoRecord) {
    const std::vector<KillCase> cases = {
        {"mint, waiting for the client session", Work::Mint, "/api/sso/client-session",
         "mint: no-vault"},
        {"sign-out everywhere, waiting for the logout", Work::Forget, "/api/auth/logout",
         "forget: no-vault"},
        {"start-up hand-off, waiting for the refresh", Work::HandOff, "/api/auth/refresh",
         "start: own sign-in (no-vault)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::secret_service_answers());
        ASSERT_TRUE(vault.clear().ok());
        std::filesystem::remove_all(signin_dir);

        PanelServer s;
        PageDriver page(s);
        HeldReply held;
        test::Reply reply = Reply::text(204, "");
        if (c.work == Work::Mint) {
            reply = Reply::json({{"user", {{"id", "user_e2e"}}},
                                 {"token", "at-e2e-session-1"},
                                 {"refreshToken", "rt-e2e-minted-0123456789"}});
        } else if (c.work == Work::HandOff) {
            reply = Reply::json(
                {{"token", "at-e2e-held-1"}, {"refreshToken", "rt-e2e-held-0123456789"}});
        }
        s.platform().on_post(c.held_path, held.handler(reply));
        store_record("user_e2e", kStored);

        auto& shell = start_shell({}, {}, &s);
        std::optional<std::string> before;
        int n = 0;
        if (c.work == Work::HandOff) {
            ASSERT_TRUE(s.platform().wait_for_requests(c.held_path, 1, kWait));
            before = stored_secret();
        } else {
            // Signed in by the hand-off, which rotated the record: that one must survive.
            ASSERT_TRUE(wait_load({}, kWait, &s));
            before = stored_secret();
            n = c.work == Work::Mint
                    ? page.send("orvex_signin_mint", {{"access", s.issued_access_tokens().at(0)}})
                    : page.send("orvex_signin_forget");
            ASSERT_TRUE(s.platform().wait_for_requests(c.held_path, 1, kWait));
        }
        ASSERT_TRUE(before);

        ASSERT_TRUE(test::kill_secret_service(kWait));
        held.release();

        if (c.work == Work::HandOff) {
            auto load = wait_load({}, kWait, &s);
            ASSERT_TRUE(load);
            EXPECT_EQ(load->at("href"), s.panel_address());
            EXPECT_EQ(load->at("first").at("cookie"), "");
        } else {
            EXPECT_EQ(page.answer(n), rejected("no-vault"));
        }
        EXPECT_TRUE(shell.wait_for_err("[orvex-signin] " + c.log_line + "\n", kWait))
            << shell.err();
        // Still answering while the store is gone: a store that cannot be asked reads as signed
        // out.
        EXPECT_EQ(page.call("orvex_signin_state"), resolved({{"signed_in", false}}));
        EXPECT_TRUE(shell.running());
        EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
        EXPECT_EQ(signin::read_signed_out_at(signin_dir), 0)
            << "a sign-out that failed wrote its stamp";

        ASSERT_TRUE(bring_the_store_back());
        EXPECT_EQ(stored_secret(), before);
        // The shell finds the store again by itself.
        EXPECT_EQ(page.call("orvex_signin_state"), resolved({{"signed_in", true}}));
        EXPECT_EQ(page.call("orvex_signin_forget"), resolved(true));
        EXPECT_FALSE(stored_secret());
        EXPECT_TRUE(shell.running());
        shell.stop();
    }
}

}  // namespace
}  // namespace orvex::e2e
