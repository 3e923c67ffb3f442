// The two command-line flags, run as the real program against the real keyring and a fake
// platform.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>

#include "fake_platform.hpp"
#include "process.hpp"
#include "secret_service.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shared_signin/vault.hpp"
#include "test_env.hpp"
#include "trace.hpp"

namespace orvex::signin {
namespace {

using namespace std::chrono_literals;
using test::FakePlatform;
using test::Reply;

// Starts the desktop shell as a child process with the sign-in flags and checks its exit status,
// its output and what it leaves behind. The tests and the child meet only in the keyring, the
// shared directory and the fake platform, so a case prepares these, calls run() and then looks at
// them again. run() points the child at the fake platform unless the case has chosen another
// origin. A second fixture locks the keyring or stops it, and has to bring it back before the base
// fixture clears the vault.
constexpr const char* kToken = "rt-abcdefghijklmnopqrstuvwxyz";

class FlagsTest : public test::IsolatedTest {
protected:
    // The keyring outlives a single case, so a record left in it would turn an expected "signed
    // out" into "signed in".
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(vault.clear().ok());
    }
    // The vault goes first, while the isolated environment still stands. Its result can be dropped
    // because the next SetUp asserts a clear of its own.
    void TearDown() override {
        (void)vault.clear();
        IsolatedTest::TearDown();
    }

    // A failed ASSERT returns from this helper only: the calling test is marked as failed but runs
    // on.
    void store_record() {
        test::note_secret(kToken);
        auto rec = SharedRecord::make("user_1", kToken);
        ASSERT_TRUE(rec);
        ASSERT_TRUE(vault.store(rec->to_json()).ok());
    }

    // A store that cannot be read and a store without a record both give false, so a false result
    // alone does not tell them apart.
    bool has_record() {
        auto loaded = load_shared_record(vault);
        return loaded && loaded->has_value();
    }

    test::ProcessResult run(std::vector<std::string> args, test::ProcessOptions opts = {}) {
        args.insert(args.begin(), test::shell_testing_path());
        // try_emplace keeps a value the case has already set. The unreachable-platform case relies
        // on this: its dead origin stays and only the CA file is added.
        opts.env.try_emplace("ORVEX_TEST_PLATFORM_ORIGIN", platform.origin());
        opts.env.try_emplace("ORVEX_TEST_CA_FILE", platform.ca_file().string());
        auto r = test::run_process(args, opts);
        // Nothing the flags write may carry the refresh token.
        EXPECT_EQ(r.out.find(kToken), std::string::npos);
        EXPECT_EQ(r.err.find(kToken), std::string::npos);
        return r;
    }

    Vault vault;
    FakePlatform platform;
};

TEST_F(FlagsTest, StateReportsTheStoredRecordAndChangesNothing) {
    auto r = run({"--orvex-signin-state"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");

    store_record();
    // Position does not matter, and the state wins over the sign-out when both are given.
    r = run({"https://elsewhere.example/", "--orvex-signout", "--orvex-signin-state"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has_record());
    // A missing stamp shows that the sign-out given on the same command line did not run at all.
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(FlagsTest, SignOutRemovesTheRecordEndsTheSessionAndWritesAStamp) {
    store_record();
    platform.on_post("/api/auth/logout", Reply::json({{"ok", true}}));
    // Read before the child starts, so a stamp the child takes from the clock can equal this value
    // but not lie below it.
    const auto before = now_ms();
    auto r = run({"--orvex-signout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(has_record());
    EXPECT_GE(read_signed_out_at(signin_dir), before);
    auto sent = platform.requests_to("/api/auth/logout");
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as text, so key order and the absence of spaces count too.
    EXPECT_EQ(sent[0].body, std::string(R"({"everywhere":true,"refreshToken":")") + kToken + "\"}");
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
}

TEST_F(FlagsTest, SignOutWithoutRecordStillWritesANewerStamp) {
    // A stamp ahead of the clock: the new one is the old one plus one.
    const std::int64_t ahead = now_ms() + 3'600'000;
    write_signed_out_at(signin_dir, ahead);
    auto r = run({"--orvex-signout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
    // The clock reads about 3,600,000 ms less than the old stamp. Writing the plain time would
    // move the stamp backwards; with an old stamp of 5000 the new one is 5001.
    EXPECT_EQ(read_signed_out_at(signin_dir), ahead + 1);
    // Without a record there is no refresh token to send, so no logout request goes out.
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(FlagsTest, SignOutWithThePlatformUnreachableStillSignsOut) {
    store_record();
    const std::string dead = "https://127.0.0.1:" + std::to_string(test::closed_local_port());
    auto r = run({"--orvex-signout"}, {.env = {{"ORVEX_TEST_PLATFORM_ORIGIN", dead}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_FALSE(has_record());
    // The record and the stamp are local, so they change even though the logout request cannot be
    // delivered.
    EXPECT_GT(read_signed_out_at(signin_dir), 0);
}

TEST_F(FlagsTest, SignOutIsBusyWhileAnotherHolderKeepsTheLock) {
    store_record();
    // The guard lives to the end of the test, so the child cannot get the lock during its whole
    // run.
    auto held = acquire_lock(signin_dir, 1000ms);
    ASSERT_TRUE(held);
    const auto start = std::chrono::steady_clock::now();
    auto r = run({"--orvex-signout"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
    // The child gives up after about 3 s. The lower bound leaves 100 ms of slack, the upper one
    // leaves room for starting the process.
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 10s);
    // The lock is taken before anything is changed, so a busy sign-out leaves both the record and
    // the stamp as they were.
    EXPECT_TRUE(has_record());
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));
}

TEST_F(FlagsTest, StateWithoutASecretStoreReadsAsSignedOut) {
    // Only the child gets the dead bus address; this process keeps its own connection to the
    // keyring.
    auto r = run({"--orvex-signin-state"},
                 {.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");

    r = run({"--orvex-signout"},
            {.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}});
    // The state query reads an unreachable store as signed out, but a sign-out must report it,
    // because it could not remove a record.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n");
}

TEST_F(FlagsTest, FlagsIgnoreTheOnOffSwitch) {
    store_record();
    auto r = run({"--orvex-signout"}, {.env = {{"ORVEX_SHARED_SIGNIN", "0"}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
}

// The store failing in the two ways a desktop's keyring does: locked by the user (no prompter
// here, so nobody unlocks it), or stopped (its name on the bus, nobody answering).
class FlagsStoreFailureTest : public FlagsTest {
protected:
    // The unlock has to come before the base class clears the vault. It sits here so that it also
    // happens when a case stops at a failed assertion.
    void TearDown() override {
        if (locked) {
            EXPECT_TRUE(test::unlock_login_collection(10s));
            secret_service_disconnect();  // this process still speaks to the old daemon
        }
        FlagsTest::TearDown();
    }
    bool locked = false;
};

TEST_F(FlagsStoreFailureTest, ALockedRecordIsNoVaultAndStaysSignedIn) {
    store_record();
    // The assignment inside the assertion sets the flag in the same step, so TearDown knows about
    // the lock whatever fails afterwards.
    ASSERT_TRUE(locked = test::lock_login_collection());

    auto r = run({"--orvex-signin-state"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");

    r = run({"--orvex-signout"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n");
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
    EXPECT_TRUE(platform.requests().empty()) << "a logout was sent for a record never read";

    ASSERT_TRUE(test::unlock_login_collection(10s));
    secret_service_disconnect();
    locked = false;
    // The record can be read only after the unlock, which is why this check comes last: the failed
    // sign-out did not remove it.
    EXPECT_TRUE(has_record());
}

TEST_F(FlagsStoreFailureTest, AStoreThatNeverAnswersEndsTheFlagsWithinTheirBound) {
    store_record();
    // Declared outside the block because the results are checked after the service is back.
    test::ProcessResult state, signout;
    std::chrono::steady_clock::duration state_took{}, signout_took{};
    {
        // Both runs must stay inside this scope, and the record must be read after it, when the
        // keyring answers again.
        test::StoppedSecretService stopped;
        ASSERT_TRUE(stopped.stopped());
        auto start = std::chrono::steady_clock::now();
        // The process timeout lies far above the 12 s limit checked below, so a run that is too
        // slow still finishes and is measured.
        state = run({"--orvex-signin-state"}, {.timeout = 120s});
        state_took = std::chrono::steady_clock::now() - start;
        start = std::chrono::steady_clock::now();
        signout = run({"--orvex-signout"}, {.timeout = 120s});
        signout_took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(state.status, 0);
    EXPECT_EQ(state.out, "shared sign-in: signed out\n");
    EXPECT_EQ(signout.status, 2);
    EXPECT_EQ(signout.err, "shared sign-in: sign-out failed (no-vault)\n");
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));
    // The store's own bound is 3 s; one unbounded call waits out the bus's 25 s.
    EXPECT_LT(state_took, 12s);
    // Three waits of 3 s make 9 s and still fit; a single wait of 25 s does not.
    EXPECT_LT(signout_took, 12s);
    EXPECT_TRUE(platform.requests().empty());
    EXPECT_TRUE(has_record());
}

}  // namespace
}  // namespace orvex::signin
