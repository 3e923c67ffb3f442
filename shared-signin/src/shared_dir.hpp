// The shared directory that the platform's desktop programs of a user meet in: the lock file
// "device.lock" that serialises every change of the shared record, and the stamp
// "signed-out-at" of the last sign-out everywhere.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orvex::signin {

// ORVEX_SIGNIN_DIR, else "orvex-signin-XXXXXXXX" (a hash of HOME) under XDG_RUNTIME_DIR or the
// temporary directory. Reads the environment at each call; creates nothing.
std::filesystem::path shared_dir();
// The eight-hex-digit name hash of HOME's bytes (nullptr: HOME unset or not UTF-8).
std::uint32_t home_hash(const char* home);

struct LockError {
    enum Kind { Busy, Io } kind;
    std::string text;  // the operating system's words for Io
};

// Holds "device.lock" until released; releasing removes the file, but only while it is still
// the file this holder created: same device and inode and, when known, the same status-change
// time (in nanoseconds since the epoch), since a file system may hand a freed inode number to
// the very next file created.
class LockGuard {
public:
    LockGuard(std::filesystem::path path, dev_t dev, ino_t ino, std::int64_t changed_ns = -1);
    LockGuard(LockGuard&& other) noexcept;
    LockGuard& operator=(LockGuard&& other) noexcept;
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard();

    void release();
    bool armed() const { return armed_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::int64_t changed_ns_ = -1;  // -1: not compared
    bool armed_ = false;
};

Result<LockGuard, LockError> acquire_lock(const std::filesystem::path& dir,
                                          std::chrono::milliseconds timeout);

// The stamp in dir/"signed-out-at"; 0 when missing or unreadable. Never fails.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);
// The stamp text's reading: trimmed, optional sign, signed 64-bit decimal; anything else 0.
std::int64_t parse_signed_out_at(std::string_view text);
// Writes the stamp (decimal and a newline); failures are ignored, as every caller does.
void write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp);

// ORVEX_SHARED_SIGNIN: exactly "0" after trimming turns shared sign-in off.
bool shared_signin_enabled();

// The newest signed-out stamp that this process has taken into account; 0 at start.
extern std::atomic<std::int64_t> last_seen_signed_out_at;

}  // namespace orvex::signin
