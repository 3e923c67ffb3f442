// The files under the shell go bad while it runs. The shared directory is removed (also under
// a job that holds its lock), replaced by a file, or made read-only: the jobs that need its lock
// answer "busy", the watcher goes on watching, and the shell goes on answering. The disk under
// the updater fills up: the chunk that does not fit is rejected with the system's words, the
// half-written download is never taken for a whole one, and a new download goes through.
//
// Tests run as root here, where a directory's mode stops nobody: read-only is a read-only bind
// mount of the directory onto itself, and a full disk a small tmpfs, both undone at the end.
// Where mounting is not allowed those cases skip; the full disk is then also played by a file
// size limit on the shell (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails instead
// of the signal ending the shell), which needs no privilege.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "fault_replies.hpp"
#include "page_driver.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

const json kMint = {{"access", "at-e2e-page-0123456789"}};

// A mount for one test, undone when it goes.
class Mount {
public:
    // An empty Mount and the system's reason when mounting is not allowed here.
    static Mount make(const fs::path& at, const char* type, unsigned long flags,
                      const std::string& options, const char* source) {
        Mount m;
        if (::mount(source, at.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) !=
            0) {
            m.why_ = std::strerror(errno);
        } else {
            m.at_ = at;
        }
        return m;
    }
    static Mount tmpfs(const fs::path& at, const std::string& options) {
        return make(at, "tmpfs", 0, options, "tmpfs");
    }
    static Mount read_only(const fs::path& dir) {
        Mount m = make(dir, nullptr, MS_BIND, "", dir.c_str());
        if (m && ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr) != 0) {
            m.why_ = std::strerror(errno);
            m.undo();
        }
        return m;
    }

    Mount() = default;
    Mount(Mount&& o) noexcept : at_(std::exchange(o.at_, {})), why_(std::move(o.why_)) {}
    Mount& operator=(Mount&& o) noexcept {
        undo();
        at_ = std::exchange(o.at_, {});
        why_ = std::move(o.why_);
        return *this;
    }
    ~Mount() { undo(); }

    explicit operator bool() const { return !at_.empty(); }
    bool remount(const std::string& options) {
        return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT, options.c_str()) == 0;
    }
    const std::string& why() const { return why_; }
    void undo() {
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
        at_.clear();
    }

private:
    fs::path at_;
    std::string why_;
};

class FileFaultTest : public ShellTest {
protected:
    // A sign-out everywhere from another process: the window must come back to the start
    // address, which shows that the watcher survived whatever came before.
    void expect_the_watcher_still_acts(AppProcess& shell) {
        const int loads = static_cast<int>(load_reports());
        auto r = run_shell({"--orvex-signout"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(wait_load([&](const json& rep) { return rep["load"].get<int>() > loads; }))
            << "the watcher no longer acts";
        EXPECT_EQ(test::count_of(shell.err(), kSignedOutLine), 1u) << shell.err();
    }

    // Every job that needs the lock answers "busy" at once, the sign-out flag too; the stored
    // record stays; reading the state needs no directory.
    void expect_busy(PageDriver& page, AppProcess& shell) {
        const auto before = stored_record();
        EXPECT_EQ(page.call("orvex_signin_mint", kMint), rejected("busy"));
        EXPECT_EQ(page.call("orvex_signin_forget"), rejected("busy"));
        auto flag = run_shell({"--orvex-signout"});
        EXPECT_EQ(flag.status, 2);
        EXPECT_EQ(flag.err, "shared sign-in: sign-out failed (busy)\n");
        EXPECT_EQ(page.call("orvex_signin_state"), resolved({{"signed_in", before.has_value()}}));
        const auto after = stored_record();
        EXPECT_EQ(after.has_value(), before.has_value());
        if (before && after) {
            EXPECT_EQ(after->to_json(), before->to_json());
        }
        let_the_watcher_tick();
        EXPECT_EQ(shell.err().find(kSignedOutLine), std::string::npos) << shell.err();
        EXPECT_TRUE(shell.running());
    }
};

TEST_F(FileFaultTest, TheSharedDirectoryRemovedOrAFileLeavesTheShellAnswering) {
    PageDriver page(server);
    answer_sign_on_well(server);
    HeldReply held;
    server.platform().on_post("/api/sso/client-session", held.handler(Reply::json(kWholeSession)));
    auto& shell = start_shell();
    ASSERT_TRUE(wait_load());
    ASSERT_TRUE(fs::is_directory(signin_dir));

    // Removed under a job that holds the lock in it: the job still ends well, and its release
    // finds no lock file to remove.
    const int n = page.send("orvex_signin_mint", kMint);
    ASSERT_TRUE(server.platform().wait_for_requests("/api/sso/client-session", 1, kWait));
    ASSERT_TRUE(fs::exists(signin_dir / "device.lock"));
    fs::remove_all(signin_dir);
    held.release();
    EXPECT_EQ(page.answer(n), resolved(true));
    EXPECT_TRUE(stored_record());
    EXPECT_FALSE(fs::exists(signin_dir));

    // Gone: the watcher reads no stamp and does nothing; the next job makes the directory again.
    let_the_watcher_tick();
    EXPECT_EQ(shell.err().find(kSignedOutLine), std::string::npos);
    EXPECT_EQ(page.call("orvex_signin_mint", kMint), resolved(true));
    EXPECT_TRUE(fs::is_directory(signin_dir));
    EXPECT_FALSE(fs::exists(signin_dir / "device.lock"));

    // A file in its place.
    fs::remove_all(signin_dir);
    test::write_file(signin_dir, "not a directory\n");
    expect_busy(page, shell);
    EXPECT_EQ(test::read_file(signin_dir), "not a directory\n");

    fs::remove(signin_dir);
    expect_the_watcher_still_acts(shell);
    EXPECT_FALSE(stored_record());
    EXPECT_EQ(test::signin_log_lines(shell.err()),
              (std::vector<std::string>{
                  "start: own sign-in (no-record)", "mint: shared record written",
                  "mint: shared record written", "mint: busy", "forget: busy", kSignedOutLine}));
}

TEST_F(FileFaultTest, TheSharedDirectoryReadOnlyLeavesTheShellAnswering) {
    PageDriver page(server);
    answer_sign_on_well(server);
    auto& shell = start_shell();
    ASSERT_TRUE(wait_load());
    EXPECT_EQ(page.call("orvex_signin_mint", kMint), resolved(true));
    {
        Mount ro = Mount::read_only(signin_dir);
        if (!ro) GTEST_SKIP() << "no read-only bind mount here: " << ro.why();
        expect_busy(page, shell);
    }
    expect_the_watcher_still_acts(shell);
    EXPECT_EQ(
        test::signin_log_lines(shell.err()),
        (std::vector<std::string>{"start: own sign-in (no-record)", "mint: shared record written",
                                  "mint: busy", "forget: busy", kSignedOutLine}));
}

enum class Limit { FullDisk, FileSize };

constexpr std::size_t kDiskBytes = 64 * 1024;
// Two of these do not fit into kDiskBytes; one does.
constexpr std::size_t kChunkBytes = 3 * 13653;

std::string zero_chunk(std::size_t bytes) {
    std::string b64;
    for (std::size_t i = 0; i < bytes / 3; ++i) b64 += "AAAA";
    return b64;
}

TEST_F(FileFaultTest, AFullDiskRejectsTheChunkAndNoHalfDownloadIsInstalled) {
    for (Limit limit : {Limit::FullDisk, Limit::FileSize}) {
        SCOPED_TRACE(limit == Limit::FullDisk ? "tmpfs full" : "file size limit");
        PanelServer s;
        PageDriver page(s);
        fake_program("xdg-open");
        const std::size_t earlier_calls = fake_program_calls("xdg-open").size();
        const fs::path download_dir = tmp_dir / ("orvex-update-" + std::to_string(::geteuid()));
        fs::remove_all(download_dir);
        fs::create_directories(download_dir);
        Mount disk;
        if (limit == Limit::FullDisk) {
            disk = Mount::tmpfs(download_dir, "size=" + std::to_string(kDiskBytes) + ",mode=0700");
            if (!disk) {
                std::fprintf(stderr,
                             "no tmpfs here (%s): the full disk is played by the file size limit\n",
                             disk.why().c_str());
                continue;
            }
        } else {
            ::signal(SIGXFSZ, SIG_IGN);  // inherited by the shell
        }
        auto& shell = start_shell({}, {}, &s);
        ::signal(SIGXFSZ, SIG_DFL);
        ASSERT_TRUE(wait_load({}, kWait, &s));
        if (limit == Limit::FileSize) {
            // The soft limit only, so that it can be raised again without privilege.
            const rlimit size{kDiskBytes, RLIM_INFINITY};
            ASSERT_EQ(::prlimit(shell.pid(), RLIMIT_FSIZE, &size, nullptr), 0)
                << std::strerror(errno);
        }
        const std::string no_room =
            std::error_code(limit == Limit::FullDisk ? ENOSPC : EFBIG, std::generic_category())
                .message();

        const fs::path file = download_dir / "orvex-setup.deb";
        EXPECT_EQ(page.call("orvex_update_begin",
                            {{"filename", "orvex-setup.deb"}, {"total", 2 * kChunkBytes}}),
                  resolved(file.string()));
        EXPECT_EQ(page.call("orvex_update_chunk", {{"data", zero_chunk(kChunkBytes)}}),
                  resolved(kChunkBytes));
        EXPECT_EQ(page.call("orvex_update_chunk", {{"data", zero_chunk(kChunkBytes)}}),
                  rejected(no_room));
        EXPECT_EQ(page.call("orvex_update_chunk", {{"data", "QUJD"}}), rejected(no_room));
        // Some of the failed chunk is on disk, but not counted: the file is not the download.
        EXPECT_GT(fs::file_size(file), kChunkBytes);
        EXPECT_EQ(page.call("orvex_update_install"), rejected("incomplete download"));
        EXPECT_TRUE(shell.running());

        // Room again: the next chunk counts on from what was counted before the failure, and
        // the bytes on disk still do not make a download.
        if (limit == Limit::FullDisk) {
            ASSERT_TRUE(disk.remount("size=1m"));
        } else {
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            ASSERT_EQ(::prlimit(shell.pid(), RLIMIT_FSIZE, &none, nullptr), 0);
        }
        EXPECT_EQ(page.call("orvex_update_chunk", {{"data", "QUJD"}}), resolved(kChunkBytes + 3));
        EXPECT_EQ(page.call("orvex_update_install"), rejected("incomplete download"));
        EXPECT_EQ(fake_program_calls("xdg-open").size(), earlier_calls);

        // A new download replaces the half-written one and goes through.
        EXPECT_EQ(page.call("orvex_update_begin", {{"filename", "orvex-setup.deb"}, {"total", 3}}),
                  resolved(file.string()));
        EXPECT_EQ(page.call("orvex_update_chunk", {{"data", "QUJD"}}), resolved(3));
        EXPECT_EQ(page.call("orvex_update_install"), resolved(file.string()));
        EXPECT_EQ(shell.wait_exit(kWait), 0);
        const auto calls = fake_program_calls("xdg-open");
        ASSERT_EQ(calls.size(), earlier_calls + 1);
        EXPECT_EQ(calls.back(), std::vector<std::string>{file.string()});
        EXPECT_EQ(test::read_file(file), "ABC");
    }
}

}  // namespace
}  // namespace orvex::e2e
