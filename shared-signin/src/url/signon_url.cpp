#include "url/signon_url.hpp"

#include <cstdint>

namespace orvex::signin {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_unicode_space(std::uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// The code point that starts at text[i] and its length in bytes; a byte that does not start
// a well-formed sequence counts as itself (and is never white space).
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return {0xFFFFFFFF, 1};
    std::uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c >> 6) != 0x2) return {0xFFFFFFFF, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len};
}

// Unicode white space off both ends; addresses pasted or typed may carry either kind.
std::string_view trim_space(std::string_view text) {
    while (!text.empty()) {
        auto [cp, len] = decode_at(text, 0);
        if (!is_unicode_space(cp)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Step back to the start of the last code point (at most four bytes).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) >> 6) == 0x2) {
            --start;
        }
        auto [cp, len] = decode_at(text, start);
        if (start + len != text.size() || !is_unicode_space(cp)) break;
        text.remove_suffix(len);
    }
    return text;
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
    std::string_view rest = trim_space(address);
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
