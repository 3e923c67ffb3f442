#include "update_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "launch.hpp"

namespace orvex::update_files {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

Err<std::string> os_error(int error) { return err(os_error_text(error)); }

Err<DirError> dir_error(int error) { return Err{DirError{false, os_error_text(error)}}; }

Err<DirError> not_private(std::string_view command) {
    return Err{DirError{true, std::string(command) + ": download directory is not private"}};
}

}  // namespace

fs::path temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR would put the installer in whatever the working directory is.
    return (dir && *dir) ? fs::path(dir) : fs::path("/tmp");
}

fs::path download_dir() { return temp_dir() / ("orvex-update-" + std::to_string(::geteuid())); }

FileId file_id(const struct stat& st) { return {st.st_dev, st.st_ino}; }

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Result<Fd, DirError> open_download_dir(const fs::path& dir, bool create, std::string_view command) {
    if (create) {
        // The parents are ordinary directories (0777 before the umask); only the last one holds
        // the download and must be private.
        std::error_code ec;
        if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
        if (ec) return Err{DirError{false, ec.message()}};
        if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return dir_error(errno);
    }
    // The checks are made on the opened directory itself, and every later step works relative
    // to it, so nothing can be swapped in between the check and the use.
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return not_private(command);
        return dir_error(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return dir_error(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return not_private(command);
    if ((st.st_mode & 07777) != kPrivateDirMode && ::fchmod(fd.get(), kPrivateDirMode) != 0) {
        return not_private(command);
    }
    return fd;
}

Result<CreatedFile> create_empty_file(int dir_fd, const std::string& name) {
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
    // Read-only: a file held open for writing could not be started later (ETXTBSY).
    Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   kPrivateFileMode));
    if (fd.get() < 0) return os_error(errno);
    // The umask may have taken bits away; the file is exactly 0600 either way.
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) return os_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    return CreatedFile{std::move(fd), file_id(st)};
}

Result<Fd> open_for_append(int dir_fd, const std::string& name, const FileId& id) {
    Fd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    // Another shell of this user that began the same name made a new file there: this
    // download's file is gone from the name.
    if (file_id(st) != id) return os_error(ENOENT);
    return fd;
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<OpenedFile> open_regular(int dir_fd, const std::string& name) {
    OpenedFile file;
    file.fd = Fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd.get() < 0) return os_error(errno);
    if (::fstat(file.fd.get(), &file.st) != 0) return os_error(errno);
    if (!S_ISREG(file.st.st_mode)) return os_error(EINVAL);
    return file;
}

bool names_file(const fs::path& path, const FileId& id, std::uint64_t size) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && file_id(st) == id &&
           static_cast<std::uint64_t>(st.st_size) == size;
}

}  // namespace orvex::update_files
