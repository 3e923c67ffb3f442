// The five sign-in commands as the panel page meets them in the real shell, with the real
// keyring and the fake platform's sign-on API: the answers the page gets, what lands in the
// keyring and the shared directory, what the window does afterwards and the log lines. What
// each job maps to which outcome is proven at the job level; here the page drives.
#include <libsecret/secret.h>

#include <map>
#include <mutex>

#include "load_driver.hpp"
#include "secret_service.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

// Every load leaves a cookie and an entry in the page's storage behind, so the next load's
// report shows whether all website data was cleared in between.
constexpr const char* kLeaveData = R"(
    try { window.localStorage.setItem("e2e", "kept"); } catch (e) {}
    document.cookie = "e2e_page=1; Path=/; Secure";
)";

constexpr const char* kAccess = "at-page-0123456789abcdef";
constexpr const char* kMintTicket = "tk-mint-0123456789abcdef";
constexpr const char* kShareTicket = "tk-share-0123456789abcdef";

struct Session {
    std::string user, token, refresh;
};

nlohmann::json session_json(const Session& s) {
    return {{"user", {{"id", s.user}}}, {"token", s.token}, {"refreshToken", s.refresh}};
}

json resolved(const json& value) { return {{"ok", true}, {"value", value}}; }
json rejected(const std::string& text) { return {{"ok", false}, {"error", text}}; }
const json kSignedIn = resolved({{"signed_in", true}});
const json kSignedOut = resolved({{"signed_in", false}});

class SigninCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        grant(kAccess, kMintTicket,
              {"user_mint", "st-mint-0123456789", "rt-mint-0123456789abcdef"});
        sign_on_->sessions[kShareTicket] = {"user_share", "st-share-0123456789",
                                            "rt-share-0123456789abcdef"};
        program_sign_on();
    }

    // The platform's side of mint and share: a ticket for each access token it knows, asked
    // for as the panel, and a session for each ticket it issued.
    void program_sign_on() {
        server.platform().on_post(
            "/api/sso/ticket", [on = sign_on_](const test::RecordedRequest& req) {
                const std::string auth = req.header("Authorization");
                std::lock_guard lock(on->mu);
                on->events.push_back("ticket " + auth);
                if (!auth.starts_with("Bearer ") || req.json() != json{{"panel", "kelo-desktop"}})
                    return Reply::json({{"error", "not the panel"}}, 400);
                auto it = on->tickets.find(auth.substr(7));
                if (it == on->tickets.end()) return Reply::json({{"error", "unknown token"}}, 401);
                return Reply::json({{"ticket", it->second}});
            });
        server.platform().on_post(
            "/api/sso/client-session", [on = sign_on_](const test::RecordedRequest& req) {
                const auto body = req.json();
                const std::string ticket =
                    body.is_object() && body.contains("ticket") && body["ticket"].is_string()
                        ? body["ticket"]
                        : "";
                std::chrono::milliseconds pause{0};
                Session session;
                {
                    std::lock_guard lock(on->mu);
                    auto it = on->sessions.find(ticket);
                    if (it == on->sessions.end())
                        return Reply::json({{"error", "unknown ticket"}}, 401);
                    session = it->second;
                    pause = on->session_pause;
                }
                // Slow where a test asks for it: the job holds the lock meanwhile.
                std::this_thread::sleep_for(pause);
                std::lock_guard lock(on->mu);
                on->events.push_back("session answered " + session.user);
                return Reply::json(session_json(session));
            });
        server.platform().on_post("/api/auth/logout", Reply::json({{"ok", true}}));
    }

    void TearDown() override {
        expect_no_secrets();
        ShellTest::TearDown();
    }

    void grant(const std::string& access, const std::string& ticket, const Session& session) {
        std::lock_guard lock(sign_on_->mu);
        sign_on_->tickets[access] = ticket;
        sign_on_->sessions[ticket] = session;
    }

    int send(int load, const std::string& command, const json& args = json::object()) {
        return pages.send_command(load, command, args);
    }
    // The page's report of a step: {id, result, ms, settled}; its result kept for the leak
    // check.
    json answer(int id) {
        json a = pages.report(id);
        answers_.push_back(a.at("result"));
        return a;
    }
    json call(int load, const std::string& command, const json& args = json::object()) {
        return answer(send(load, command, args)).at("result");
    }

    std::vector<std::string> events() {
        std::lock_guard lock(sign_on_->mu);
        return sign_on_->events;
    }

    // Nothing the shell writes, and no text the page is answered with, may carry a token or
    // a ticket.
    void expect_no_secrets() {
        std::vector<std::string> secrets = extra_secrets_;
        {
            std::lock_guard lock(sign_on_->mu);
            for (const auto& [access, ticket] : sign_on_->tickets)
                secrets.insert(secrets.end(), {access, ticket});
            for (const auto& [ticket, s] : sign_on_->sessions)
                secrets.insert(secrets.end(), {ticket, s.token, s.refresh});
        }
        std::string written;
        for (auto* shell : started_) written += shell->err() + shell->out();
        for (const auto& a : answers_) written += a.dump();
        for (const auto& secret : secrets) {
            EXPECT_EQ(written.find(secret), std::string::npos) << "leaked: " << secret;
        }
    }

    AppProcess& start_driven(std::vector<std::string> args = {}, EnvChanges extra = {}) {
        started_.push_back(&start_shell(std::move(args), std::move(extra)));
        return *started_.back();
    }

    LoadDriver pages{server, kLeaveData};

    // Shared with the server's handlers, which may outlive the fixture's own members.
    struct SignOn {
        std::mutex mu;
        std::map<std::string, std::string> tickets;  // access token -> ticket
        std::map<std::string, Session> sessions;     // ticket -> session
        std::chrono::milliseconds session_pause{0};
        std::vector<std::string> events;  // what the platform saw, in order
    };
    std::shared_ptr<SignOn> sign_on_ = std::make_shared<SignOn>();

    std::vector<std::string> extra_secrets_;
    std::vector<json> answers_;
    std::vector<AppProcess*> started_;
};

// A start address of its own, so the watcher's destination (the start address) and forget
// here's (the built-in panel address) tell apart.
std::string start_address_of(const PanelServer& s) {
    return s.origin() + "/app/zuzave?standalone=1&from=arg";
}

TEST_F(SigninCommandsTest, FromThePanelPageMintShareAndSignOut) {
    const std::string start = start_address_of(server);
    auto& shell = start_driven({start});
    json report;
    int load = pages.wait_next_load(0, &report);
    ASSERT_GT(load, 0);
    EXPECT_EQ(report.at("href"), start);

    EXPECT_EQ(call(load, "orvex_signin_state"), kSignedOut);
    EXPECT_EQ(call(load, "orvex_signin_mint", {{"access", kAccess}}), resolved(true));
    const auto tickets = server.platform().requests_to("/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].header("Authorization"), std::string("Bearer ") + kAccess);
    EXPECT_EQ(tickets[0].body, R"({"panel":"kelo-desktop"})");
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user_mint");
    EXPECT_EQ(record->refresh_token(), "rt-mint-0123456789abcdef");
    EXPECT_EQ(call(load, "orvex_signin_state"), kSignedIn);

    EXPECT_EQ(call(load, "orvex_signin_share", {{"ticket", kShareTicket}}), resolved(true));
    EXPECT_EQ(server.platform().requests_to("/api/sso/ticket").size(), 1u)
        << "share spends the page's ticket";
    record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user_share");
    EXPECT_EQ(record->refresh_token(), "rt-share-0123456789abcdef");

    EXPECT_EQ(call(load, "orvex_signin_forget"), resolved(true));
    EXPECT_FALSE(stored_record());
    const auto first_stamp = signin::read_signed_out_at(signin_dir);
    EXPECT_GT(first_stamp, 0);
    ASSERT_EQ(server.platform().requests_to("/api/auth/logout").size(), 1u);

    // The page's own sign-out everywhere reaches this window like one made elsewhere: the
    // watcher clears it and shows the start address.
    load = pages.wait_next_load(load, &report);
    ASSERT_GT(load, 0);
    EXPECT_EQ(report.at("href"), start);
    EXPECT_EQ(report.at("first").at("cookie"), "");
    EXPECT_TRUE(report.at("storage").is_null()) << report.at("storage");

    EXPECT_EQ(call(load, "orvex_signin_forget"), resolved(false));
    EXPECT_GT(signin::read_signed_out_at(signin_dir), first_stamp);
    load = pages.wait_next_load(load);
    ASSERT_GT(load, 0);

    // Forget here signs this window out itself, on the panel address, and the watcher leaves
    // the stamp of that sign-out alone.
    EXPECT_EQ(call(load, "orvex_signin_mint", {{"access", kAccess}}), resolved(true));
    const int forget_here = send(load, "orvex_signin_forget_here");
    load = pages.wait_next_load(load, &report);
    ASSERT_GT(load, 0);
    EXPECT_EQ(report.at("href"), server.panel_address());
    EXPECT_EQ(report.at("first").at("cookie"), "");
    EXPECT_TRUE(report.at("storage").is_null()) << report.at("storage");
    EXPECT_EQ(answer(forget_here).at("result"), resolved(true));
    EXPECT_FALSE(stored_record());

    let_the_watcher_tick();
    EXPECT_EQ(load_reports(), static_cast<std::size_t>(load))
        << "the window was signed out a second time";
    EXPECT_EQ(test::signin_log_lines(shell.err()), (std::vector<std::string>{
                                                       "start: own sign-in (no-record)",
                                                       "mint: shared record written",
                                                       "adopt: shared record written",
                                                       "forget: record removed",
                                                       kSignedOutLine,
                                                       "forget: no record",
                                                       kSignedOutLine,
                                                       "mint: shared record written",
                                                       "forget: record removed",
                                                       "forget: this app clears its cookies now",
                                                   }));
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
}

struct Outcome {
    std::string what;
    std::string command = "orvex_signin_mint";
    json args = {{"access", kAccess}};
    std::optional<Reply> ticket, session;  // replace the platform's answers
    std::string expected;
    bool hold_lock = false;
};

// Each failure reaches the page as its one text, is logged once behind the job's prefix, and
// leaves neither a record nor the lock file behind. One shell answers every row.
TEST_F(SigninCommandsTest, EachOutcomeReachesThePageWithItsLogLine) {
    const auto session_of = [](std::string user, std::string refresh) {
        return Reply::json(
            session_json({std::move(user), "st-row-0123456789", std::move(refresh)}));
    };
    const std::vector<Outcome> rows = {
        // With the lock held, any attempt to take it would end in "busy" instead.
        {.what = "access token of spaces",
         .args = {{"access", "   "}},
         .expected = "bad-token",
         .hold_lock = true},
        {.what = "ticket of white space",
         .command = "orvex_signin_share",
         .args = {{"ticket", " \t\n "}},
         .expected = "bad-ticket",
         .hold_lock = true},
        {.what = "ticket refused 401",
         .ticket = Reply::json({{"error", "expired"}}, 401),
         .expected = "refused"},
        {.what = "ticket refused 403",
         .ticket = Reply::text(403, "forbidden"),
         .expected = "refused"},
        {.what = "session refused 403", .session = Reply::text(403, ""), .expected = "refused"},
        {.what = "shared session refused",
         .command = "orvex_signin_share",
         .args = {{"ticket", "tk-unknown-0123456789abcdef"}},
         .expected = "refused"},
        {.what = "ticket 500", .ticket = Reply::text(500, "down"), .expected = "unavailable"},
        {.what = "ticket 404", .ticket = Reply::text(404, ""), .expected = "unavailable"},
        {.what = "session 503", .session = Reply::text(503, "later"), .expected = "unavailable"},
        {.what = "no answer to the ticket request",
         .ticket = Reply::silent(),
         .expected = "unavailable"},
        {.what = "ticket not JSON",
         .ticket = Reply::text(200, "<html>", "text/html"),
         .expected = "bad-reply"},
        {.what = "session without a refresh token",
         .session = Reply::json({{"user", {{"id", "user_row"}}}, {"token", "st-row-0123456789"}}),
         .expected = "bad-reply"},
        {.what = "invalid user id",
         .session = session_of("user row", "rt-row-0123456789abcdef"),
         .expected = "no-vault"},
        {.what = "invalid refresh token",
         .session = session_of("user_row", "rt short"),
         .expected = "no-vault"},
        {.what = "mint while another process holds the lock",
         .expected = "busy",
         .hold_lock = true},
        {.what = "share while another process holds the lock",
         .command = "orvex_signin_share",
         .args = {{"ticket", kShareTicket}},
         .expected = "busy",
         .hold_lock = true},
        {.what = "forget while another process holds the lock",
         .command = "orvex_signin_forget",
         .args = json::object(),
         .expected = "busy",
         .hold_lock = true},
    };
    extra_secrets_ = {"st-row-0123456789", "rt-row-0123456789abcdef",
                      "tk-unknown-0123456789abcdef"};
    auto& shell = start_driven();
    const int load = pages.wait_next_load();
    ASSERT_GT(load, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.ticket) server.platform().on_post("/api/sso/ticket", *row.ticket);
        if (row.session) server.platform().on_post("/api/sso/client-session", *row.session);
        server.platform().clear_requests();
        const auto lines_before = test::signin_log_lines(shell.err()).size();
        std::optional<signin::LockGuard> held;
        if (row.hold_lock) {
            auto lock = signin::acquire_lock(signin_dir, 1000ms);
            ASSERT_TRUE(lock);
            held.emplace(std::move(*lock));
        }

        const json a = answer(send(load, row.command, row.args));
        held.reset();
        EXPECT_EQ(a.at("result"), rejected(row.expected));
        if (row.expected == "busy") {
            EXPECT_GE(a.at("ms").get<int>(), 2900) << "gave up before 3 s";
        }

        const std::string prefix = row.command == "orvex_signin_mint"    ? "mint: "
                                   : row.command == "orvex_signin_share" ? "adopt: "
                                                                         : "forget: ";
        const auto lines = test::signin_log_lines(shell.err());
        EXPECT_EQ(
            std::vector<std::string>(lines.begin() + static_cast<long>(lines_before), lines.end()),
            std::vector<std::string>{prefix + row.expected});
        if (row.hold_lock) {
            EXPECT_TRUE(server.platform().requests_to("/api/sso/ticket").empty());
            EXPECT_TRUE(server.platform().requests_to("/api/sso/client-session").empty());
        }
        EXPECT_FALSE(stored_record());
        EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
        program_sign_on();
    }
}

// Without its secret store the shell cannot keep a session: state reads as signed out (even
// though a record exists) and a mint that the platform granted ends in "no-vault".
TEST_F(SigninCommandsTest, AnUnreachableSecretStoreIsNoVault) {
    store_record("user_kept", "rt-kept-0123456789abcdef");
    extra_secrets_ = {"rt-kept-0123456789abcdef"};
    auto& shell = start_driven(
        {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-such-bus").string()}});
    const int load = pages.wait_next_load();
    ASSERT_GT(load, 0);
    EXPECT_EQ(call(load, "orvex_signin_state"), kSignedOut);
    EXPECT_EQ(call(load, "orvex_signin_mint", {{"access", kAccess}}), rejected("no-vault"));
    EXPECT_EQ(server.platform().requests_to("/api/sso/client-session").size(), 1u);
    EXPECT_EQ(test::signin_log_lines(shell.err()),
              (std::vector<std::string>{"start: own sign-in (no-vault)", "mint: no-vault"}));
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user_kept");
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
}

// Commands behind the own-page guard refuse every caller but the window "main" on an https
// page of the panel's host, before any work; forget needs no guard. Both callers here hold the
// capability: a second window of the shell on the panel's host, and the main window on another
// host of the platform's domain.
TEST_F(SigninCommandsTest, OnlyTheMainWindowOnThePanelHostPassesTheGuard) {
    auto& shell = start_driven();
    const int main_load = pages.wait_next_load();
    ASSERT_GT(main_load, 0);
    store_record("user_kept", "rt-kept-0123456789abcdef");
    extra_secrets_ = {"rt-kept-0123456789abcdef"};

    const std::string second = server.origin() + "/app/zuzave?standalone=1&window=second";
    EXPECT_EQ(
        call(main_load, "orvex_open_window", {{"url", second}, {"label", "orvex-battle-e2e"}}),
        resolved(nullptr));
    json report;
    const int second_load = pages.wait_next_load(main_load, &report);
    ASSERT_GT(second_load, 0);
    ASSERT_EQ(report.at("href"), second);

    const std::string sub = server.subdomain_origin() + "/app/zuzave?standalone=1";
    pages.go(main_load, sub);
    const int sub_load = pages.wait_next_load(second_load, &report);
    ASSERT_GT(sub_load, 0);
    ASSERT_EQ(report.at("href"), sub);

    for (const auto& [caller, load] :
         {std::pair{"second window", second_load}, std::pair{"another host", sub_load}}) {
        SCOPED_TRACE(caller);
        EXPECT_EQ(call(load, "orvex_signin_state"), rejected("no"));
        EXPECT_EQ(call(load, "orvex_signin_mint", {{"access", kAccess}}), rejected("no"));
        EXPECT_EQ(call(load, "orvex_signin_share", {{"ticket", kShareTicket}}), rejected("no"));
        EXPECT_EQ(call(load, "orvex_signin_forget_here"), rejected("no"));
    }
    EXPECT_TRUE(server.platform().requests_to("/api/sso/ticket").empty());
    EXPECT_TRUE(server.platform().requests_to("/api/sso/client-session").empty());
    ASSERT_TRUE(stored_record());
    EXPECT_EQ(signin::read_signed_out_at(signin_dir), 0);
    EXPECT_EQ(test::signin_log_lines(shell.err()),
              std::vector<std::string>{"start: own sign-in (no-record)"});

    // Forget works from both; each sign-out brings the main window back to the start address.
    EXPECT_EQ(call(sub_load, "orvex_signin_forget"), resolved(true));
    EXPECT_FALSE(stored_record());
    const auto stamp = signin::read_signed_out_at(signin_dir);
    EXPECT_GT(stamp, 0);
    const int back = pages.wait_next_load(sub_load, &report);
    ASSERT_GT(back, 0);
    EXPECT_EQ(report.at("href"), server.panel_address());

    store_record("user_kept", "rt-kept-0123456789abcdef");
    EXPECT_EQ(call(second_load, "orvex_signin_forget"), resolved(true));
    EXPECT_FALSE(stored_record());
    EXPECT_GT(signin::read_signed_out_at(signin_dir), stamp);
    EXPECT_EQ(test::signin_log_lines(shell.err()),
              (std::vector<std::string>{"start: own sign-in (no-record)", "forget: record removed",
                                        kSignedOutLine, "forget: record removed"}));
}

// Switched off, the commands answer as if nobody were signed in and change nothing; forget
// here still signs its own window out.
TEST_F(SigninCommandsTest, SwitchedOffTheCommandsTouchNothing) {
    store_record("user_kept", "rt-kept-0123456789abcdef");
    extra_secrets_ = {"rt-kept-0123456789abcdef"};
    const std::string start = start_address_of(server);
    auto& shell = start_driven({start}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    const int load = pages.wait_next_load();
    ASSERT_GT(load, 0);

    EXPECT_EQ(call(load, "orvex_signin_state"), kSignedOut);
    EXPECT_EQ(call(load, "orvex_signin_mint", {{"access", kAccess}}), resolved(false));
    EXPECT_EQ(call(load, "orvex_signin_share", {{"ticket", kShareTicket}}), resolved(false));
    EXPECT_EQ(call(load, "orvex_signin_forget"), resolved(false));
    const int forget_here = send(load, "orvex_signin_forget_here");
    json report;
    const int after = pages.wait_next_load(load, &report);
    ASSERT_GT(after, 0);
    EXPECT_EQ(answer(forget_here).at("result"), resolved(false));
    EXPECT_EQ(report.at("href"), server.panel_address());
    EXPECT_EQ(report.at("first").at("cookie"), "");
    EXPECT_TRUE(report.at("storage").is_null()) << report.at("storage");

    for (const char* path :
         {"/api/sso/ticket", "/api/sso/client-session", "/api/auth/logout", "/api/auth/refresh"})
        EXPECT_TRUE(server.platform().requests_to(path).empty()) << path;
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->refresh_token(), "rt-kept-0123456789abcdef");
    EXPECT_FALSE(std::filesystem::exists(signin_dir));
    EXPECT_EQ(test::signin_log_lines(shell.err()),
              (std::vector<std::string>{"start: off", "forget: this app clears its cookies now"}));
}

// Two mints from the page at once: the lock puts one after the other, and the record of the
// later one stands.
TEST_F(SigninCommandsTest, TwoMintsAtOnceTakeTurnsUnderTheLock) {
    grant("at-first-0123456789abcdef", "tk-first-0123456789abcdef",
          {"user_first", "st-first-0123456789", "rt-first-0123456789abcdef"});
    grant("at-second-0123456789abcdef", "tk-second-0123456789abcdef",
          {"user_second", "st-second-0123456789", "rt-second-0123456789abcdef"});
    {
        std::lock_guard lock(sign_on_->mu);
        sign_on_->session_pause = 700ms;
    }
    auto& shell = start_driven();
    const int load = pages.wait_next_load();
    ASSERT_GT(load, 0);
    {
        std::lock_guard lock(sign_on_->mu);
        sign_on_->events.clear();
    }
    const int a = send(load, "orvex_signin_mint", {{"access", "at-first-0123456789abcdef"}});
    const int b = send(load, "orvex_signin_mint", {{"access", "at-second-0123456789abcdef"}});
    EXPECT_EQ(answer(a).at("result"), resolved(true));
    EXPECT_EQ(answer(b).at("result"), resolved(true));

    // The platform saw one mint end before the other began.
    const auto seen = events();
    ASSERT_EQ(seen.size(), 4u);
    const bool first_won = seen[0] == "ticket Bearer at-first-0123456789abcdef";
    const std::string earlier = first_won ? "first" : "second",
                      later = first_won ? "second" : "first";
    EXPECT_EQ(seen, (std::vector<std::string>{"ticket Bearer at-" + earlier + "-0123456789abcdef",
                                              "session answered user_" + earlier,
                                              "ticket Bearer at-" + later + "-0123456789abcdef",
                                              "session answered user_" + later}));
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user_" + later);
    EXPECT_EQ(record->refresh_token(), "rt-" + later + "-0123456789abcdef");
    EXPECT_EQ(
        test::signin_log_lines(shell.err()),
        (std::vector<std::string>{"start: own sign-in (no-record)", "mint: shared record written",
                                  "mint: shared record written"}));
}

const json kUnknownOp = rejected("orvex_window_ctl: unknown op");

// A window command that goes through the main thread and the async pool and answers at once.
const json kQuickWindowCall = {{"op", "resize"}};

TEST_F(SigninCommandsTest, WaitingSignOutsHoldNoTaskWorker) {
    // A foreign holder keeps the lock, so every forget waits out its 3 s on the blocking pool.
    auto held = signin::acquire_lock(signin_dir, 1000ms);
    ASSERT_TRUE(held);
    start_driven();
    const int load = pages.wait_next_load();
    ASSERT_GT(load, 0);
    std::vector<int> forgets;
    for (int i = 0; i < 16; ++i) forgets.push_back(send(load, "orvex_signin_forget"));
    const int window = send(load, "orvex_window_ctl", kQuickWindowCall);

    const json window_answer = answer(window);
    EXPECT_EQ(window_answer.at("result"), kUnknownOp);
    for (int id : forgets) {
        const json forget = answer(id);
        EXPECT_EQ(forget.at("result"), rejected("busy"));
        EXPECT_LT(window_answer.at("settled"), forget.at("settled"))
            << "forget " << id << " came first";
    }
    EXPECT_TRUE(held->armed());
}

// The secret store failing as a desktop's keyring does: locked (no prompter here, so nobody
// unlocks it) or stopped (its name on the bus, nobody answering).
class SigninStoreFailureTest : public SigninCommandsTest {
protected:
    void TearDown() override {
        if (locked) {
            EXPECT_TRUE(test::unlock_login_collection(10s));
            secret_service_disconnect();  // this process still speaks to the old daemon
        }
        SigninCommandsTest::TearDown();
    }
    bool locked = false;
};

TEST_F(SigninStoreFailureTest, ALockedRecordIsNoVaultEverywhere) {
    store_record("user_kept", "rt-kept-0123456789abcdef");
    extra_secrets_ = {"rt-kept-0123456789abcdef"};
    ASSERT_TRUE(locked = test::lock_login_collection());
    auto& shell = start_driven();
    const int load = pages.wait_next_load();
    ASSERT_GT(load, 0);
    EXPECT_EQ(call(load, "orvex_signin_state"), kSignedOut);
    EXPECT_EQ(call(load, "orvex_signin_forget"), rejected("no-vault"));
    EXPECT_EQ(call(load, "orvex_signin_mint", {{"access", kAccess}}), rejected("no-vault"));
    EXPECT_EQ(test::signin_log_lines(shell.err()),
              (std::vector<std::string>{"start: own sign-in (no-vault)", "forget: no-vault",
                                        "mint: no-vault"}));
    EXPECT_TRUE(server.platform().requests_to("/api/auth/logout").empty());
    EXPECT_TRUE(server.platform().requests_to("/api/auth/refresh").empty());
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));

    ASSERT_TRUE(test::unlock_login_collection(10s));
    secret_service_disconnect();
    locked = false;
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id(), "user_kept");
}

TEST_F(SigninStoreFailureTest, AStoreThatNeverAnswersFreezesNothing) {
    store_record("user_kept", "rt-kept-0123456789abcdef");
    extra_secrets_ = {"rt-kept-0123456789abcdef"};
    json state_answer, window_answer, forget_answer;
    std::chrono::steady_clock::duration to_first_load{};
    AppProcess* shell = nullptr;
    int load = 0;
    {
        test::StoppedSecretService stopped;
        ASSERT_TRUE(stopped.stopped());
        const auto start = std::chrono::steady_clock::now();
        shell = &start_driven();
        load = pages.wait_next_load();
        to_first_load = std::chrono::steady_clock::now() - start;
        ASSERT_GT(load, 0);

        const int state = send(load, "orvex_signin_state");
        const int window = send(load, "orvex_window_ctl", kQuickWindowCall);
        window_answer = answer(window);
        state_answer = answer(state);
        // The jobs' reads end within the same bound.
        forget_answer = call(load, "orvex_signin_forget");
    }
    EXPECT_EQ(window_answer.at("result"), kUnknownOp);
    EXPECT_EQ(state_answer.at("result"), kSignedOut);
    EXPECT_LT(window_answer.at("settled"), state_answer.at("settled"))
        << "the window command waited behind the state's read";
    EXPECT_EQ(forget_answer, rejected("no-vault"));
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));
    // The hand-off's read has 3 s; unbounded, its two calls wait out the bus's 25 s each.
    EXPECT_LT(to_first_load, 20s);
    EXPECT_EQ(test::signin_log_lines(shell->err()),
              (std::vector<std::string>{"start: own sign-in (no-vault)", "forget: no-vault"}));
    // Going on, the store answers again and the record was never touched.
    EXPECT_EQ(call(load, "orvex_signin_state"), kSignedIn);
}

}  // namespace
}  // namespace orvex::e2e
