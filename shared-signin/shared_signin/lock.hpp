// The lock file "device.lock" in the shared directory, which serialises every change of the
// shared record among the platform's desktop programs of a user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "result.hpp"

namespace orvex::signin {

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

}  // namespace orvex::signin
