// The own-page guard judges the document that called: a page of another host of the platform's
// domain in the window "main" stays refused while the shell itself loads the start address
// there (the webview then already shows the panel's host), and nothing it asked for is done.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "page_steps.hpp"
#include "shared_signin/shared_dir.hpp"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKept = "rt-kept-0123456789abcdef";
constexpr const char* kAccess = "at-guard-0123456789abcdef";
constexpr const char* kTicket = "tk-guard-0123456789abcdef";

const std::string kUpdateRefused = "update: not the application's own page";

class OwnPageGuardTest : public ShellTest {
protected:
    fs::path download_dir() const {
        return tmp_dir / ("orvex-update-" + std::to_string(::geteuid()));
    }
    PageSteps steps{server};
};

// The page makes every guarded call over and over, each round marked by a line spoken through
// the fake "spd-say", and keeps the answers; it reports them once the test lets it.
constexpr const char* kRounds = R"JS(
    var rounds = [];
    function run(calls, answers) {
        if (!calls.length) return Promise.resolve(answers);
        return e2e.invoke(calls[0][0], calls[0][1]).then(function (r) {
            return run(calls.slice(1), answers.concat([r]));
        });
    }
    function round() {
        var n = rounds.length + 1;
        e2e.invoke("tts_speak", {text: "round " + n}).then(function () {
            return run(GUARDED, []);
        }).then(function (answers) {
            rounds.push(answers);
            setTimeout(round, 200);
        });
    }
    round();
    step(1).then(function () { e2e.report("rounds", rounds); });
)JS";

TEST_F(OwnPageGuardTest, AnotherHostsPageStaysRefusedWhileTheShellLoadsThePanelThere) {
    test::note_secret(kAccess);
    test::note_secret(kTicket);
    fake_program("xdg-open");
    fake_program("spd-say");
    const json guarded = json::array({
        call("orvex_app_ready"),
        call("orvex_gate_show"),
        call("orvex_gate_open"),
        call("orvex_signin_state"),
        call("orvex_signin_mint", {{"access", kAccess}}),
        call("orvex_signin_share", {{"ticket", kTicket}}),
        call("orvex_signin_forget_here"),
        call("orvex_update_begin", {{"filename", "guard.deb"}}),
        call("orvex_update_chunk", {{"data", "QUJD"}}),
        call("orvex_update_install"),
    });
    server.set_script("guarded",
                      PageSteps::scenario("var GUARDED = " + guarded.dump() + ";\n" + kRounds));
    // The start address: the first time the way to a page of another host of the platform's
    // domain; the second time a load that takes seconds and then ends in "no content", which
    // leaves the page where it is.
    const std::string sub_page = server.subdomain_origin() + "/app/zuzave?standalone=1&e2e=guarded";
    server.platform().on_get("/start", [sub_page, first = std::make_shared<std::atomic<bool>>(
                                                      true)](const test::RecordedRequest&) {
        if (first->exchange(false)) {
            Reply r = Reply::text(302, "");
            r.headers.emplace_back("Location", sub_page);
            return r;
        }
        Reply r = Reply::text(204, "");
        r.delay_headers = 6s;
        return r;
    });
    auto& shell = start_shell({server.origin() + "/start"});
    auto shown = wait_load([&](const json& r) { return r.value("href", "") == sub_page; });
    ASSERT_TRUE(shown) << "the page of the other host did not load";
    ASSERT_TRUE(wait_until([&] { return !fake_program_calls("spd-say").empty(); }));

    store_record("user_kept", kKept);
    // Another program signs out everywhere: the watcher clears the window and loads the start
    // address, which stays pending for a while. The page goes on calling meanwhile.
    signin::write_signed_out_at(signin_dir, signin::read_signed_out_at(signin_dir) + 1);
    ASSERT_TRUE(server.platform().wait_for_requests("/start", 2, kWait))
        << "the shell did not reload";
    const auto spoken = fake_program_calls("spd-say").size();
    std::this_thread::sleep_for(3s);
    EXPECT_GT(fake_program_calls("spd-say").size(), spoken)
        << "the page made no calls while the load was pending";

    steps.allow(1);
    auto report = wait_kind("rounds");
    ASSERT_TRUE(report) << "the page did not report";
    const json no = rejected("no");
    const json refused =
        json::array({rejected("ready: not the application's own page"),
                     rejected("gate: not the application's own page"),
                     rejected("gate: not the application's own page"), no, no, no, no,
                     rejected(kUpdateRefused), rejected(kUpdateRefused), rejected(kUpdateRefused)});
    ASSERT_FALSE(report->at("data").empty());
    for (const auto& answers : report->at("data")) EXPECT_EQ(answers, refused);
    // The shared record is the one stored, nothing was minted or adopted, nothing downloaded.
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->refresh_token(), kKept);
    EXPECT_TRUE(server.platform().requests_to("/api/sso/ticket").empty());
    EXPECT_TRUE(server.platform().requests_to("/api/sso/client-session").empty());
    EXPECT_FALSE(fs::exists(download_dir()));
    EXPECT_TRUE(fake_program_calls("xdg-open").empty());
    EXPECT_TRUE(shell.running());
}

}  // namespace
}  // namespace orvex::e2e
