// A sign-out everywhere made by another process reaches the open window: once, with its
// website data gone and the start address shown again. A sign-out from before the start, and
// every sign-out while shared sign-in is off, leave the window alone.
#include "shared_signin/record.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

constexpr const char* kStored = "rt-e2e-stored-0123456789";

// The first page keeps something in the page's storage and a cookie of its own, so that the
// clearing of all website data shows beside the platform's session cookie.
constexpr const char* kKeepSomething = R"(
    if (e2e.load <= 2 && window.localStorage.getItem("e2e") === null) {
        window.localStorage.setItem("e2e", "kept");
        document.cookie = "e2e_page=1; Path=/; Secure";
        e2e.report("kept");
    }
)";

class SignedOutElsewhereTest : public ShellTest {
protected:
    test::ProcessResult sign_out_elsewhere() {
        auto r = run_shell({"--orvex-signout"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
};

TEST_F(SignedOutElsewhereTest, AnotherProcessSigningOutClearsTheWindowAndShowsTheStartAddress) {
    server.set_script(kKeepSomething);
    store_record("user_e2e", kStored);
    auto& shell = start_shell();
    auto signed_in =
        wait_load([](const json& r) { return !r["first"]["cookie"].get<std::string>().empty(); });
    ASSERT_TRUE(signed_in);
    ASSERT_TRUE(wait_kind("kept"));
    const int last_load = signed_in->at("load");

    auto r = sign_out_elsewhere();
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");

    // No timing is asserted: the watcher looks every 1.5 s; this waits far longer.
    auto after = wait_load([&](const json& rep) { return rep["load"].get<int>() > last_load; });
    ASSERT_TRUE(after) << "the window was not brought back to the start address";
    EXPECT_EQ(after->at("href"), server.panel_address());
    EXPECT_EQ(after->at("first").at("cookie"), "");
    EXPECT_TRUE(after->at("storage").is_null()) << after->at("storage");
    const auto pages = server.page_requests();
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back().target, std::string(test::kPanelPathQuery));
    EXPECT_FALSE(pages.back().has_header("Cookie")) << pages.back().header("Cookie");

    // Acted on once: later ticks see the same stamp and do nothing.
    let_the_watcher_tick();
    const std::string err = shell.err();
    EXPECT_EQ(test::count_of(err, std::string("[orvex-signin] ") + kSignedOutLine + "\n"), 1u)
        << err;
    // The page of the sign-out set storage and a cookie again; nothing clears them a second time.
    EXPECT_EQ(load_reports(), static_cast<std::size_t>(after->at("load").get<int>()));
}

TEST_F(SignedOutElsewhereTest, ASignOutFromBeforeTheStartIsNotActedOn) {
    // Written by a sign-out everywhere just before this shell started.
    ASSERT_EQ(run_shell({"--orvex-signout"}).status, 0);
    ASSERT_GT(signin::read_signed_out_at(signin_dir), 0);
    auto& shell = start_shell();
    ASSERT_TRUE(wait_load());
    let_the_watcher_tick();
    EXPECT_EQ(shell.err().find(kSignedOutLine), std::string::npos) << shell.err();
    EXPECT_EQ(load_reports(), 1u);
    EXPECT_TRUE(shell.running());
}

TEST_F(SignedOutElsewhereTest, SwitchedOffThereIsNoWatcher) {
    server.set_script(kKeepSomething);
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    ASSERT_TRUE(wait_kind("kept"));
    sign_out_elsewhere();
    ASSERT_GT(signin::read_signed_out_at(signin_dir), 0);
    let_the_watcher_tick();
    // Focus changes are no trigger either: another program's window takes the focus, and a
    // click gives it back to the shell's, a real focus gain.
    auto w = wait_window(shell);
    ASSERT_TRUE(w);
    test::OtherWindow other;
    ASSERT_NE(other.id(), 0u);
    ASSERT_TRUE(wait_until([&] {
        if (test::active_window() == other.id()) return true;
        test::activate(other.id());
        std::this_thread::sleep_for(100ms);
        return false;
    })) << "the other window never took the focus";
    ASSERT_TRUE(test::click_centre(*w));
    ASSERT_TRUE(wait_until([&] { return test::active_window() == w->id; }))
        << "the click gave the shell's window no focus";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shell.err().find(kSignedOutLine), std::string::npos) << shell.err();
    EXPECT_EQ(load_reports(), 1u);
}

}  // namespace
}  // namespace orvex::e2e
