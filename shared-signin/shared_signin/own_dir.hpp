// The shared directory must be a real directory of the user who runs the program: another
// user who prepared it (in a world-writable temporary directory, say) could otherwise read
// the lock and stamp, hold the lock forever, or point the files elsewhere with symbolic links.
#pragma once

#include <filesystem>
#include <string>

#include "result.hpp"

namespace orvex::signin::detail {

// Creates dir with its missing parents (new directories 0777 before the umask) and checks
// that dir itself, not followed if it is a symbolic link, is a directory of this user.
Result<void> make_own_dir(const std::filesystem::path& dir);

// True when dir is a directory of this user or does not exist (yet); false for anything else.
bool own_or_missing_dir(const std::filesystem::path& dir);

}  // namespace orvex::signin::detail
