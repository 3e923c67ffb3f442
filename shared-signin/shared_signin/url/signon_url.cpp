#include "shared_signin/url/signon_url.hpp"

#include <cstdint>

#include "text.hpp"

namespace orvex::signin {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string pct_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string next_path(std::string_view address) {
    // Text only on purpose: the result is the same-origin return target, so it keeps nothing
    // that could name another host, whatever the address looks like.
    // Unicode white space off both ends; addresses pasted or typed may carry either kind.
    std::string_view rest = text::trim_white_space(address, text::Forms::overlong_too);
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    const auto from = rest.find_first_of("/?#");
    if (from == std::string_view::npos) return "/";
    rest.remove_prefix(from);
    // One "/" in front of the rest. "//host/p" would leave the origin, and so would "/\host/p"
    // or "/<tab>/host/p": a browser reads a backslash as a slash and drops tabs and line breaks.
    // So every slash, backslash, tab and line break that leads the rest goes.
    std::string out = "/";
    if (const auto start = rest.find_first_not_of("/\\\t\n\r"); start != std::string_view::npos) {
        out.append(rest.substr(start));
    }
    return out;
}

std::string session_url(std::string_view origin, std::string_view ticket, std::string_view next) {
    std::string out(origin);
    out += "/api/sso/session?ticket=";
    out += pct_encode(ticket);
    out += "&next=";
    out += pct_encode(next);
    return out;
}

}  // namespace orvex::signin
