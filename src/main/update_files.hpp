// The updater's download directory and files. The directory sits in a temporary directory that
// every user may write to, and what is written there is later run, so it must be private: a
// real directory (not a symbolic link) of this user with mode 0700; files are 0600 and are never
// reached through a symbolic link. Someone else's directory, or a link, is refused.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orvex::update_files {

// TMPDIR when it is set and not empty, otherwise "/tmp"; read at every call.
std::filesystem::path temp_dir();
// "orvex-update" inside temp_dir().
std::filesystem::path download_dir();

// An open file descriptor, closed when the owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct DirError {
    bool not_private = false;  // refused, rather than not opened
    std::string text;
};

// Opens dir, first creating it (0700) and its missing parents when create is set. A directory
// that is a symbolic link, not a directory or another user's is refused with
// "COMMAND: download directory is not private"; one of this user with a wider mode is narrowed
// to 0700. Other failures give the operating system's error text.
Result<Fd, DirError> open_download_dir(const std::filesystem::path& dir, bool create,
                                       std::string_view command);

// Makes name in dir a new empty file of mode 0600. Whatever stood there before is removed first
// rather than truncated, so that no one who holds it open, and no link, reaches the new file.
Result<void> create_empty_file(int dir_fd, const std::string& name);

// Opens the existing regular file name in dir for appending, without following a link.
Result<Fd> open_for_append(int dir_fd, const std::string& name);

// Writes all of data; the operating system's error text on failure.
Result<void> write_all(int fd, std::string_view data);

// Opens the existing regular file name in dir for reading, without following a link, with its
// metadata; the operating system's error text otherwise.
struct OpenedFile {
    Fd fd;
    struct stat st {};
};
Result<OpenedFile> open_regular(int dir_fd, const std::string& name);

}  // namespace orvex::update_files
