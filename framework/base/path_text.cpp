/*
 * Works on POSIX paths as plain text. Most operations come down to normalize, which cuts the path
 * into segments, folds them and joins them again; join and resolve first put their parts together
 * and pass the result to it. dirname, basename and extname instead trim trailing slashes and cut
 * at the last slash, without folding dots.
 */
#include "base/path_text.hpp"

namespace fw::path_text {
namespace {

// The views point into `path`, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        // Skips the empty pieces between repeated slashes, so "//a//b" gives "a" and "b".
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The size test keeps the root "/" whole.
std::string_view strip_trailing_slashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = is_absolute(path);
    bool trailing = path.back() == '/';
    std::vector<std::string_view> kept;
    for (auto s : segments(path)) {
        if (s == ".") continue;
        if (s == "..") {
            // A ".." removes a real segment before it but not another "..". With none to remove, a
            // relative path keeps it and an absolute one drops it: "a/../../b" becomes "../b",
            // "/../b" becomes "/b".
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(s);
            continue;
        }
        kept.push_back(s);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
    // The root already ends in its slash.
    if (trailing && out != "/") out += '/';
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
    std::string acc;
    bool absolute = false;
    // Goes from the last part backwards and stops at an absolute one: for "a", "/b", "c" it builds
    // "c", then "/b/c", and does not look at "a".
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        acc = acc.empty() ? *it : *it + "/" + acc;
        absolute = is_absolute(*it);
    }
    if (!absolute) acc = acc.empty() ? std::string(cwd) : std::string(cwd) + "/" + acc;
    std::string out = normalize(acc);
    // normalize keeps a trailing slash, so it is taken off here.
    return std::string(strip_trailing_slashes(out));
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    std::string_view p = strip_trailing_slashes(path);
    if (p == "/") return "/";
    auto slash = p.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // A slash at index 0 is the root and stays; the second strip turns "a//b" into "a", not "a/".
    std::string_view head = strip_trailing_slashes(p.substr(0, slash == 0 ? 1 : slash));
    return std::string(head.empty() ? "/" : head);
}

std::string basename(std::string_view path, std::string_view suffix) {
    std::string_view p = strip_trailing_slashes(path);
    if (p == "/") return "";
    auto slash = p.rfind('/');
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    // A name equal to the suffix is kept whole: ".txt" without ".txt" is still ".txt".
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string extname(std::string_view path) {
    std::string name = basename(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    // The last dot of ".." is at index 1, so the leading-dot test above does not catch it.
    if (name == "..") return "";
    return name.substr(dot);
}

}  // namespace fw::path_text
