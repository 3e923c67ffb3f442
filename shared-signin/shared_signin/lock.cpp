// "device.lock": its existence is the lock that every program sharing the directory honours.
#include "shared_signin/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shared_signin/own_dir.hpp"

namespace orvex::signin {

namespace fs = std::filesystem;

namespace {

// A holder that has not released its lock after this long is taken to have died.
constexpr std::int64_t kStaleAfterNs = 20'000'000'000;
constexpr auto kRetryPause = std::chrono::milliseconds(40);
// A release waits up to about 1 s for the directory's flock.
constexpr int kReleaseAttempts = 100;
constexpr auto kReleasePause = std::chrono::milliseconds(10);

std::int64_t ns_since_epoch(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The lock file as a waiter examined it: which file it is, and when it was last written.
struct Examined {
    dev_t dev;
    ino_t ino;
    timespec mtime;
};

bool same_file(const Examined& a, const Examined& b) {
    return a.dev == b.dev && a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The file at path when its modification time can be read, lies in the past and is strictly
// more than 20 s ago. A future time (a clock set back, a file from another machine) is never
// stale.
std::optional<Examined> stale_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    // 128 bits: a file's time may be anything that utimensat accepts.
    const __int128 age = (static_cast<__int128>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                         (now.tv_nsec - st.st_mtim.tv_nsec);
    if (age <= kStaleAfterNs) return std::nullopt;
    return Examined{st.st_dev, st.st_ino, st.st_mtim};
}

// An advisory lock (flock) on the shared directory itself, held while one of our programs
// removes a lock file: between a look at the file and its removal by name, another waiter
// could remove that file and create its own lock there, which the first would then remove.
// Only removals take it, never the create-exclusive that takes the lock, so programs that
// know nothing of it go on working beside ours. Never waited for: a removal that finds it
// taken leaves the file to whoever holds it.
class DirLock {
public:
    explicit DirLock(const fs::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    ~DirLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the flock
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Removes the stale lock file that the caller examined, and only that file: under the
// directory's flock the name must still name the same file (device, inode, modification
// time), still stale. True when the caller may try to create the lock again at once.
bool remove_stale(const fs::path& path, const Examined& seen) {
    DirLock held(path.parent_path());
    if (!held) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // gone already: try again
    auto now = stale_file(path);
    if (!now || !same_file(*now, seen)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

LockError io_error(std::string text) { return {LockError::Io, std::move(text)}; }
std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

LockGuard::LockGuard(fs::path path, dev_t dev, ino_t ino, std::int64_t changed_ns)
    : path_(std::move(path)), dev_(dev), ino_(ino), changed_ns_(changed_ns), armed_(true) {}

LockGuard::LockGuard(LockGuard&& other) noexcept
    : path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      changed_ns_(other.changed_ns_),
      armed_(std::exchange(other.armed_, false)) {}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        dev_ = other.dev_;
        ino_ = other.ino_;
        changed_ns_ = other.changed_ns_;
        armed_ = std::exchange(other.armed_, false);
    }
    return *this;
}

LockGuard::~LockGuard() { release(); }

void LockGuard::release() {
    if (!armed_) return;
    armed_ = false;
    // A holder that outlived the staleness limit may have lost its file to another program,
    // which then created its own lock at the same path: that one must survive this release.
    // The look and the removal happen under the directory's flock, as a waiter's removal of a
    // stale file does, so neither removes a file that the other has just made. Taken by a
    // waiter for a moment only; when it stays taken the file is left to go stale.
    std::optional<DirLock> held;
    for (int attempt = 0; attempt < kReleaseAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kReleasePause);
        held.emplace(path_.parent_path());
        if (*held) break;
        held.reset();
    }
    if (!held) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) return;
    if (st.st_dev != dev_ || st.st_ino != ino_) return;
    if (changed_ns_ >= 0 && ns_since_epoch(st.st_ctim) != changed_ns_) return;
    ::unlink(path_.c_str());
}

Result<LockGuard, LockError> acquire_lock(const fs::path& dir, std::chrono::milliseconds timeout) {
    if (auto made = detail::make_own_dir(dir); !made) return Err{io_error(made.error())};
    ::chmod(dir.c_str(), 0700);  // best effort: the files inside are of nobody else's business

    const fs::path path = dir / "device.lock";
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // O_EXCL never follows a symbolic link at the path; O_NOFOLLOW says so once more.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            write_all(fd, std::to_string(::getpid()) + "\n");  // for people; nobody reads it
            struct stat st {};
            int stat_rc = ::fstat(fd, &st);
            int stat_errno = errno;
            ::close(fd);
            if (stat_rc != 0) {
                // Without its identity the file could never be released safely; it was made
                // a moment ago, so it is still this call's own.
                ::unlink(path.c_str());
                return Err{io_error(os_text(stat_errno))};
            }
            return LockGuard(path, st.st_dev, st.st_ino, ns_since_epoch(st.st_ctim));
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EEXIST) return Err{io_error(os_text(error))};

        // A stale file is removed and the lock tried again at once, whatever the timeout; a
        // file that is gone already serves as well.
        if (auto stale = stale_file(path); stale && remove_stale(path, *stale)) continue;

        if (std::chrono::steady_clock::now() - start >= timeout) {
            return Err{LockError{LockError::Busy, {}}};
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace orvex::signin
