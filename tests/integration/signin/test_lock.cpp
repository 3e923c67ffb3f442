// The lock file across processes, its staleness rule, its safety checks, and the stamp file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/shared_dir.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvex::signin::acquire_lock;
using orvex::signin::LockError;
using orvex::signin::LockGuard;
using orvex::test::read_file;
using orvex::test::write_file;

// Sets a path's times (the link itself for a symbolic link) to `age` before now.
void set_age(const fs::path& path, std::chrono::seconds age) {
    // File times are wall-clock times, so the age is counted back from CLOCK_REALTIME and not from
    // a steady clock.
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    // A negative age moves the time forward: -3600 adds an hour.
    now.tv_sec -= age.count();
    // The two entries are the access time and the modification time, in that order.
    const timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The cases change the lock file's modification time instead of waiting for it to age. The limit
// lies near 20 s: 21 s counts as stale at once, 19 s turns stale about a second later. The
// signin_dir may be missing at the start of a case, since both plant_lock and acquire_lock create
// it.
class LockTest : public orvex::test::IsolatedTest {
protected:
    fs::path lock_path() const { return signin_dir / "device.lock"; }

    // Puts a foreign lock file in place, its modification time `age` in the past (negative:
    // in the future).
    void plant_lock(std::chrono::seconds age) {
        fs::create_directories(signin_dir);
        // The text differs from what this process would write, so reading the file later tells
        // whether the planted lock is still there or was replaced. The age is set after the write,
        // because writing sets the modification time to now.
        write_file(lock_path(), "999999\n");
        set_age(lock_path(), age);
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The exact content a holder leaves in the lock file, line end included.
std::string own_pid_line() { return std::to_string(::getpid()) + "\n"; }

TEST_F(LockTest, ProcessesNeverHoldItTogether) {
    // The workers keep their shared counter here, apart from the directory that holds the lock.
    const fs::path check = root / "check";
    fs::create_directories(check);
    std::vector<orvex::test::RunningProcess> workers;
    // All eight are started before the first is waited for; otherwise they would run one after
    // another and never compete.
    for (int i = 0; i < 8; ++i) {
        workers.push_back(orvex::test::start_process(
            {orvex::test::tool_path("lock_worker"), signin_dir, check, "100"}));
    }
    for (auto& w : workers) {
        auto r = orvex::test::wait_process(w, std::chrono::minutes(5));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "overlaps 0\n") << r.err;
    }
    // Eight workers with 100 turns each make 800. Two holders at once could overwrite each other's
    // count and leave a lower number.
    EXPECT_EQ(read_file(check / "counter"), "800\n");
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(LockTest, HolderWritesItsPidAndReleaseRemovesTheFile) {
    auto guard = acquire_lock(signin_dir, 500ms);
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    EXPECT_TRUE(guard->armed());
    EXPECT_EQ(guard->path(), lock_path());
    EXPECT_EQ(read_file(lock_path()), own_pid_line());
    // Released by hand while the guard object still lives, so the file's removal is seen apart
    // from the destructor.
    guard->release();
    EXPECT_FALSE(guard->armed());
    EXPECT_FALSE(fs::exists(lock_path()));
    ASSERT_TRUE(acquire_lock(signin_dir, 0ms).ok());  // free again; this guard goes at once
    EXPECT_FALSE(fs::exists(lock_path()));
}

// The lock belongs to one guard, not to the process: a second request from the same process waits
// and then fails like one from outside.
TEST_F(LockTest, IsNotReentrant) {
    auto first = acquire_lock(signin_dir, 500ms);
    ASSERT_TRUE(first.ok());
    auto second = acquire_lock(signin_dir, 100ms);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, LockError::Busy);
    // The failed attempt must not take the first holder's file with it.
    EXPECT_TRUE(fs::exists(lock_path()));
}

TEST_F(LockTest, MovesHandOverTheFile) {
    auto acquired = acquire_lock(signin_dir, 500ms);
    ASSERT_TRUE(acquired.ok());
    // The result object still contains a guard after the move, but one that is no longer armed, so
    // it can be asked and released without effect.
    LockGuard moved = std::move(*acquired);
    EXPECT_FALSE(acquired->armed());
    acquired->release();  // the moved-from guard owns nothing
    EXPECT_TRUE(fs::exists(lock_path()));
    {
        // A second directory lets this process hold two locks at once, which the move assignment
        // below needs.
        auto other_dir = root / "other";
        auto other = acquire_lock(other_dir, 500ms);
        ASSERT_TRUE(other.ok());
        *other = std::move(moved);  // releases the other directory's lock, takes this one
        EXPECT_FALSE(fs::exists(other_dir / "device.lock"));
        EXPECT_TRUE(fs::exists(lock_path()));
    }
    EXPECT_FALSE(fs::exists(lock_path()));  // the destructor released it
}

TEST_F(LockTest, WaitersMeetingOneStaleLockNeverHoldItTogether) {
    // Each round a stale file is in place when eight processes start at one moment: every one
    // of them finds it stale, and only the stale file may go, never the lock that one of them
    // has created since.
    const fs::path check = root / "check", gate = root / "gate";
    fs::create_directories(check);
    constexpr int kRounds = 30, kWorkers = 8;
    int overlapping = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The round before has ended with the lock file gone, so each round needs a stale one of
        // its own, planted before the workers start.
        plant_lock(21s);
        std::vector<orvex::test::RunningProcess> workers;
        for (int i = 0; i < kWorkers; ++i) {
            // Each worker takes the lock once per round; the extra argument is the gate file it
            // waits for.
            workers.push_back(orvex::test::start_process(
                {orvex::test::tool_path("lock_worker"), signin_dir, check, "1", gate}));
        }
        std::this_thread::sleep_for(100ms);  // all of them waiting at the gate
        write_file(gate, "");
        for (auto& w : workers) {
            auto r = orvex::test::wait_process(w, std::chrono::minutes(2));
            ASSERT_EQ(r.status, 0) << r.err;
            // Counted and not asserted here, so that all rounds run and the final message shows
            // how often it happened.
            if (r.out != "overlaps 0\n") ++overlapping;
        }
        // With the gate left in place the next round's workers would start one by one and miss the
        // shared moment.
        fs::remove(gate);
        ASSERT_FALSE(fs::exists(lock_path())) << "round " << round;
    }
    EXPECT_EQ(overlapping, 0) << "holders that found another holder inside";
    // The check directory is never emptied between rounds, so the count adds up: 30 rounds of 8
    // workers make 240.
    EXPECT_EQ(read_file(check / "counter"), std::to_string(kRounds * kWorkers) + "\n");
}

TEST_F(LockTest, StaleLockIsTakenAtOnce) {
    plant_lock(21s);
    // A zero timeout: a live lock would give Busy at the first look.
    auto guard = acquire_lock(signin_dir, 0ms);
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    EXPECT_EQ(read_file(lock_path()), own_pid_line());
}

TEST_F(LockTest, YoungLockIsTakenWhenItTurnsStale) {
    // About one second is left until the limit, far less than the 10 s timeout, so the waiting
    // caller has to look at the age again and not only once.
    plant_lock(19s);
    const auto start = std::chrono::steady_clock::now();
    auto guard = acquire_lock(signin_dir, 10s);
    const double waited = seconds_since(start);
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    // The bound lies below one second because some time passes between planting the file and
    // starting the clock.
    EXPECT_GE(waited, 0.6);
    EXPECT_LE(waited, 3.0);
    EXPECT_EQ(read_file(lock_path()), own_pid_line());
}

TEST_F(LockTest, FutureLockIsNeverStale) {
    // The modification time is an hour ahead, which makes the age negative. It stays below the
    // limit, so the caller waits out its 500 ms.
    plant_lock(-3600s);
    const auto start = std::chrono::steady_clock::now();
    auto guard = acquire_lock(signin_dir, 500ms);
    const double waited = seconds_since(start);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().kind, LockError::Busy);
    EXPECT_GE(waited, 0.5);
    EXPECT_LE(waited, 3.0);
    EXPECT_EQ(read_file(lock_path()), "999999\n");
}

TEST_F(LockTest, LiveLockGivesBusyAfterTheCallersTimeout) {
    // 10 s of age plus 3 s of waiting make 13 s, still below the limit, so only the timeout can
    // end the wait.
    plant_lock(10s);
    const auto start = std::chrono::steady_clock::now();
    auto guard = acquire_lock(signin_dir, 3s);
    const double waited = seconds_since(start);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().kind, LockError::Busy);
    EXPECT_GE(waited, 3.0);
    EXPECT_LE(waited, 6.0);
    EXPECT_EQ(read_file(lock_path()), "999999\n");
}

TEST_F(LockTest, ReplacedLockSurvivesTheFirstHoldersRelease) {
    auto slow = acquire_lock(signin_dir, 500ms);
    ASSERT_TRUE(slow.ok());
    set_age(lock_path(), 21s);  // the slow holder outlived the staleness limit
    // Two guards now exist for one path. The zero timeout succeeds only because the file looks
    // stale.
    auto next = acquire_lock(signin_dir, 0ms);
    ASSERT_TRUE(next.ok());
    // The path now names the second holder's lock. A release that went by the path alone would
    // delete it and let a third holder in beside the second.
    slow->release();
    EXPECT_FALSE(slow->armed());
    EXPECT_TRUE(fs::exists(lock_path()));
    next->release();
    EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(LockTest, ReleaseLeavesAFileThatTookItsPlace) {
    auto guard = acquire_lock(signin_dir, 500ms);
    ASSERT_TRUE(guard.ok());
    // The guard is still armed, but another file now stands under the same name. Release has to
    // check what is there before removing it.
    fs::remove(lock_path());
    write_file(lock_path(), "424242\n");
    guard->release();
    EXPECT_EQ(read_file(lock_path()), "424242\n");
}

TEST_F(LockTest, MakesAPrivateDirectory) {
    // None of the three levels exists yet; the permissions are checked on the last one.
    const fs::path nested = root / "a" / "b" / "signin";
    auto guard = acquire_lock(nested, 500ms);
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    EXPECT_EQ(fs::status(nested).permissions(), fs::perms::owner_all);

    fs::create_directories(signin_dir);
    // The directory is opened up to 0755 first, and taking the lock must bring it back to 0700.
    fs::permissions(signin_dir, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    auto second = acquire_lock(signin_dir, 500ms);
    ASSERT_TRUE(second.ok()) << second.error().text;
    EXPECT_EQ(fs::status(signin_dir).permissions(), fs::perms::owner_all);
}

TEST_F(LockTest, IoWhenTheDirectoryCannotBeMade) {
    write_file(root / "file", "");
    // The first path is itself a regular file, the second has one as its parent. Neither can
    // become a directory, and this must read as Io, not as a busy lock.
    for (const fs::path& dir : {root / "file", root / "file" / "signin"}) {
        SCOPED_TRACE(dir);
        auto guard = acquire_lock(dir, 500ms);
        ASSERT_FALSE(guard.ok());
        EXPECT_EQ(guard.error().kind, LockError::Io);
        EXPECT_FALSE(guard.error().text.empty());
    }
}

TEST_F(LockTest, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
    fs::create_directories(signin_dir);
    ASSERT_EQ(::chown(signin_dir.c_str(), 65534, 65534), 0);
    // Root could write into this directory anyway, so the refusal comes from the check of the
    // owner and not from a denied file access.
    auto guard = acquire_lock(signin_dir, 500ms);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().kind, LockError::Io);
    EXPECT_EQ(guard.error().text, "the shared directory belongs to another user");
    EXPECT_FALSE(fs::exists(lock_path()));

    // Its stamp is neither believed nor overwritten.
    write_file(signin_dir / "signed-out-at", "77\n");
    EXPECT_EQ(orvex::signin::read_signed_out_at(signin_dir), 0);
    // The write returns nothing, so the refusal shows only in the unchanged file.
    orvex::signin::write_signed_out_at(signin_dir, 5);
    EXPECT_EQ(read_file(signin_dir / "signed-out-at"), "77\n");
}

TEST_F(LockTest, RefusesASymlinkedDirectory) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    // The directory behind the link belongs to this user and would do by itself; the link is the
    // only reason to refuse.
    fs::create_directory_symlink(elsewhere, signin_dir);
    auto guard = acquire_lock(signin_dir, 500ms);
    ASSERT_FALSE(guard.ok());
    EXPECT_EQ(guard.error().kind, LockError::Io);
    // A lock made through the link would turn up in the target directory, so that is where the
    // test looks.
    EXPECT_FALSE(fs::exists(elsewhere / "device.lock"));
    orvex::signin::write_signed_out_at(signin_dir, 5);
    EXPECT_FALSE(fs::exists(elsewhere / "signed-out-at"));
}

TEST_F(LockTest, SymlinkedLockPathIsNotFollowed) {
    fs::create_directories(signin_dir);
    const fs::path target = root / "target";
    // The target does not exist yet, so opening the lock through the link would create it.
    fs::create_symlink(target, lock_path());
    // A fresh link counts as a live lock and nothing is created where it points.
    auto busy = acquire_lock(signin_dir, 200ms);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().kind, LockError::Busy);
    EXPECT_FALSE(fs::exists(target));

    // A stale link is removed, not the file it points to.
    write_file(target, "keep\n");
    // Only the link is made old; the target was written a moment ago. The lock is taken at once
    // because the link's own time counts, not the target's.
    set_age(lock_path(), 21s);
    auto guard = acquire_lock(signin_dir, 0ms);
    ASSERT_TRUE(guard.ok()) << guard.error().text;
    // symlink_status looks at the path itself, so a regular file here means that the link was
    // replaced.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_path())));
    EXPECT_EQ(read_file(target), "keep\n");
    guard->release();
    EXPECT_EQ(read_file(target), "keep\n");
}

TEST_F(LockTest, StampRoundTrip) {
    using orvex::signin::read_signed_out_at;
    using orvex::signin::write_signed_out_at;
    const fs::path stamp = signin_dir / "signed-out-at";
    write_signed_out_at(signin_dir, 1700000000123);  // makes the missing directory too
    EXPECT_EQ(read_file(stamp), "1700000000123\n");
    EXPECT_EQ(read_signed_out_at(signin_dir), 1700000000123);
    // Going from 13 digits to two characters shows that the old content is cut off, and that a
    // negative value is kept as it is.
    write_signed_out_at(signin_dir, -5);  // a shorter stamp leaves no tail of the old one
    EXPECT_EQ(read_file(stamp), "-5\n");
    EXPECT_EQ(read_signed_out_at(signin_dir), -5);
}

TEST_F(LockTest, SymlinkedStampIsNotFollowed) {
    using orvex::signin::read_signed_out_at;
    using orvex::signin::write_signed_out_at;
    fs::create_directories(signin_dir);
    const fs::path target = root / "target";
    write_file(target, "77\n");
    fs::create_symlink(target, signin_dir / "signed-out-at");
    // Reading through the link would give 77.
    EXPECT_EQ(read_signed_out_at(signin_dir), 0);
    // This refusal raises no error either; the target's unchanged text is the only sign of it.
    write_signed_out_at(signin_dir, 5);
    EXPECT_EQ(read_file(target), "77\n");
}

}  // namespace
