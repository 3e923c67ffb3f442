/*
 * Parses semantic versions strictly and writes them back. parse_version cuts the text from the
 * right, build metadata first, then pre-release, and what remains must be three numbers. Helpers
 * report errors as short reasons, which parse_version wraps in a message quoting the whole text.
 */
#include "base/semver.hpp"

#include <limits>

namespace fw {
namespace {

bool digits_only(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_chars(std::string_view s) {
    return !s.empty() &&
           s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
               std::string_view::npos;
}

orvex::Result<std::uint64_t> number(std::string_view s, std::string_view what) {
    if (!digits_only(s)) return orvex::Err{std::string(what) + " is not a number"};
    // A single "0" is allowed; "01" is not.
    if (s.size() > 1 && s[0] == '0') return orvex::Err{std::string(what) + " has a leading zero"};
    std::uint64_t value = 0;
    for (char c : s) {
        // Tests before multiplying, so value cannot wrap. At 1844674407370955161 a next digit of 5
        // still fits, giving the 64-bit maximum, while 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - (c - '0')) / 10)
            return orvex::Err{std::string(what) + " is too large"};
        value = value * 10 + (c - '0');
    }
    return value;
}

orvex::Result<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    for (;;) {
        size_t dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        // Also refuses a doubled or trailing dot: "rc." leaves an empty identifier for the second
        // round.
        if (!identifier_chars(id)) return orvex::err("empty or invalid identifier");
        // The rule covers all-digit pre-release identifiers: "01" fails there, but "0a" passes,
        // and so does "01" in build metadata.
        if (pre_release && digits_only(id) && id.size() > 1 && id[0] == '0')
            return orvex::err("numeric pre-release identifier with a leading zero");
        out.emplace_back(id);
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

std::string Version::to_string() const {
    std::string out =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    for (size_t i = 0; i < pre_release.size(); ++i) {
        // The first identifier is led by "-", later ones by ".".
        out += i ? '.' : '-';
        out += pre_release[i];
    }
    for (size_t i = 0; i < build.size(); ++i) {
        out += i ? '.' : '+';
        out += build[i];
    }
    return out;
}

orvex::Result<Version> parse_version(std::string_view text) {
    auto fail = [&](const std::string& why) {
        std::string message = "version \"";
        message.append(text).append("\" is not a semantic version: ").append(why);
        return orvex::Err{message};
    };
    Version v;
    std::string_view rest = text;
    // Build metadata goes first because it may hold a "-": in "1.0.0+a-b" that "-" must not start
    // a pre-release.
    size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(rest.substr(plus + 1), false);
        if (!build) return fail("build metadata: " + build.error());
        v.build = std::move(*build);
        rest = rest.substr(0, plus);
    }
    // The first "-" is the separator; later ones belong to the identifiers, as in "1.0.0-rc-1".
    size_t minus = rest.find('-');
    if (minus != std::string_view::npos) {
        auto pre = identifiers(rest.substr(minus + 1), true);
        if (!pre) return fail("pre-release: " + pre.error());
        v.pre_release = std::move(*pre);
        rest = rest.substr(0, minus);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    const char* names[] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        size_t dot = rest.find('.');
        if ((dot == std::string_view::npos) != (i == 2)) return fail("not three numbers");
        auto n = number(rest.substr(0, dot), names[i]);
        if (!n) return fail(n.error());
        *fields[i] = *n;
        if (dot != std::string_view::npos) rest.remove_prefix(dot + 1);
    }
    return v;
}

}  // namespace fw
