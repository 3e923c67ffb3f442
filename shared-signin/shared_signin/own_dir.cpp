#include "shared_signin/own_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvex::signin::detail {

namespace {

// Empty when st describes a directory of this user; otherwise why it is refused.
std::string refusal(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "the shared directory is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "the shared directory is not a directory";
    if (st.st_uid != ::geteuid()) return "the shared directory belongs to another user";
    return {};
}

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

Result<void> make_own_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return err(ec.message());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return err(os_text(errno));
    if (auto why = refusal(st); !why.empty()) return err(why);
    return {};
}

bool own_or_missing_dir(const std::filesystem::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return true;
    return refusal(st).empty();
}

}  // namespace orvex::signin::detail
