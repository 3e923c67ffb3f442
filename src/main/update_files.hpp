// The updater's download directory and files. The directory sits in a temporary directory that
// every user may write to, and what is written there is later run, so it must be private: a
// real directory (not a symbolic link) of this user with mode 0700; files are 0600 and are never
// reached through a symbolic link. Someone else's directory, or a link, is refused.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orvex::update_files {

// TMPDIR when it is set and not empty, otherwise "/tmp"; read at every call.
std::filesystem::path temp_dir();
// "orvex-update-" and this user's id inside temp_dir(): the user's own, so that another user's
// directory on a shared temporary directory never stands in the way.
std::filesystem::path download_dir();

// Which file a download is: its device and inode, taken when begin created it. A name checked
// later may name another file by then.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
FileId file_id(const struct stat& st);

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

// Makes name in dir a new empty file of mode 0600 and answers which file it is, still open:
// while it is held, its inode cannot be given to another file, so the identity stays its own.
// Whatever stood there before is removed first rather than truncated, so that no one who holds
// it open, and no link, reaches the new file.
struct CreatedFile;
Result<CreatedFile> create_empty_file(int dir_fd, const std::string& name);

struct CreatedFile {
    Fd fd;
    FileId id;
};

// Opens the regular file name in dir for appending, without following a link, when it is still
// the file `id`; another file there now is answered as a missing one.
Result<Fd> open_for_append(int dir_fd, const std::string& name, const FileId& id);

// Writes all of data; the operating system's error text on failure.
Result<void> write_all(int fd, std::string_view data);

// Opens the existing regular file name in dir for reading, without following a link, with its
// metadata; the operating system's error text otherwise.
struct OpenedFile {
    Fd fd;
    struct stat st {};
};
Result<OpenedFile> open_regular(int dir_fd, const std::string& name);

// True when path itself (not a link) names the regular file `id`, of exactly size bytes: the
// last check before a program is started by that path.
bool names_file(const std::filesystem::path& path, const FileId& id, std::uint64_t size);

}  // namespace orvex::update_files
