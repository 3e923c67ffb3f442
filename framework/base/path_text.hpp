// POSIX path text: the operations of the "path" plugin, on the text alone. Nothing here
// looks at the file system, so ".." is taken as written, never through a symbolic link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw::path_text {

bool is_absolute(std::string_view path);
// Drops empty and "." segments and folds ".." into the segment before it ("/.." is "/");
// keeps one trailing "/". The empty path is ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/", normalized; "." when there are none.
std::string join(const std::vector<std::string>& parts);
// From the last absolute part on (or `cwd` in front when none is absolute), joined and
// normalized, without a trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// Everything before the last segment: "/a/b/" -> "/a", "a" -> ".", "/a" -> "/".
std::string dirname(std::string_view path);
// The last segment, without `suffix` when it ends with it (and is more than it).
std::string basename(std::string_view path, std::string_view suffix = {});
// The last segment's extension from its last "." on; "" when it has none or only a
// leading dot (".profile").
std::string extname(std::string_view path);

}  // namespace fw::path_text
