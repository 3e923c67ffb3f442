// "device.lock": its existence is the lock that every program sharing the directory honours.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "own_dir.hpp"
#include "shared_dir.hpp"

namespace orvex::signin {

namespace fs = std::filesystem;

namespace {

// A holder that has not released its lock after this long is taken to have died.
constexpr std::int64_t kStaleAfterNs = 20'000'000'000;
constexpr auto kRetryPause = std::chrono::milliseconds(40);

std::int64_t ns_since_epoch(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// True when the modification time can be read, lies in the past and is strictly more than
// 20 s ago. A future time (a clock set back, a file from another machine) is never stale.
bool is_stale(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    // 128 bits: a file's time may be anything that utimensat accepts.
    const __int128 age = (static_cast<__int128>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                         (now.tv_nsec - st.st_mtim.tv_nsec);
    return age > kStaleAfterNs;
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

        // A stale file is removed and the lock tried again at once, whatever the timeout.
        // ENOENT: another waiter removed it first, which serves as well.
        if (is_stale(path) && (::unlink(path.c_str()) == 0 || errno == ENOENT)) continue;

        if (std::chrono::steady_clock::now() - start >= timeout) {
            return Err{LockError{LockError::Busy, {}}};
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace orvex::signin
