#include "base/url_text.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace fw::url_text {
namespace {

bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;  // the C0 control set, which every other set holds
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query:
            return in_set(c, EncodeSet::query) || c == '\'';
        case EncodeSet::path:
            // "^" stays as it is in a path, as browsers keep it.
            return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::userinfo:
            return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" that does not start a valid escape stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool forbidden_domain_byte(unsigned char c) {
    return forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, hexadecimal after "0x", octal after a leading "0".
std::optional<uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        // Anything past 2^32 fails later; stop growing well before overflow.
        if (value < (uint64_t{1} << 40)) value = value * radix + digit;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A domain whose last label is a number is read as an IPv4 address, so that "0x7f.1" and
// "127.0.0.1" name the same host.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           ipv4_number(last).has_value();
}

orvex::Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return orvex::err("IPv4 address with too many parts");
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return orvex::err("IPv4 address with a part that is not a number");
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return orvex::err("IPv4 address part out of range");
    uint64_t last_limit = uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit) return orvex::err("IPv4 address out of range");
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// "[...]": the address compressed the WHATWG way (the first longest run of two or more zero
// pieces becomes "::"), in lower-case hex, inside brackets.
orvex::Result<std::string> parse_ipv6(std::string_view bracketed) {
    std::string inner(bracketed.substr(1, bracketed.size() - 2));
    std::array<unsigned char, 16> bytes{};
    // inet_pton reads a C string and would stop at a NUL byte; an address holds nothing but
    // hex digits, ":" and the "." of a trailing IPv4 part (no "%" zone either).
    if (inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
        inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1)
        return orvex::err("invalid IPv6 address");
    std::array<unsigned, 8> pieces{};
    for (int i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
    int best_start = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_len) best_start = i, best_len = j - i;
        i = j;
    }
    std::string out = "[";
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        g_snprintf(buf, sizeof buf, "%x", pieces[i]);
        out += buf;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && g_ascii_strncasecmp(label.data(), "xn--", 4) == 0;
}

// UTS #46 processing as the URL standard's domain-to-ASCII asks for it: non-transitional (the
// joiners and "ß" keep their meaning), the bidi and joiner rules checked, STD3 rules off.
// Made once; ICU allows one UIDNA to be used by any number of threads at once.
const UIDNA* uts46() {
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return idna;
}

// What ICU always checks and the URL standard does not: label and name lengths and empty labels
// (VerifyDnsLength off) and hyphens at the ends or in the third and fourth place (CheckHyphens
// off).
constexpr uint32_t kErrorsNotChecked =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The domain in ASCII, lower case. An ASCII domain without an ACE label ("xn--...") is only
// lower-cased; any other goes through UTS #46, which also refuses an ACE label that does not
// decode to a valid label. A trailing dot stays.
orvex::Result<std::string> domain_to_ascii(const std::string& domain) {
    if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr))
        return orvex::err("host is not valid UTF-8");
    bool ace = false;
    for (auto label : split_dots(domain)) ace = ace || starts_with_ace_prefix(label);
    if (is_ascii(domain) && !ace) {
        std::string ascii = domain;
        for (char& c : ascii) c = g_ascii_tolower(c);
        return ascii;
    }
    const UIDNA* idna = uts46();
    if (!idna) return orvex::err("host cannot be converted to ASCII");
    // The ASCII form of a label is rarely longer than four times its UTF-8 bytes; ICU says so
    // when it is, and the call is made again with room enough.
    std::string ascii(domain.size() * 4 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(
            idna, domain.data(), static_cast<int32_t>(domain.size()), ascii.data(),
            static_cast<int32_t>(ascii.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            ascii.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return orvex::err("host cannot be converted to ASCII");
        if ((info.errors & ~kErrorsNotChecked) != 0)
            return orvex::err("host is not a valid internationalised domain name");
        ascii.resize(static_cast<std::size_t>(length));
        return ascii;
    }
    return orvex::err("host cannot be converted to ASCII");
}

}  // namespace

void percent_encode(std::string_view text, EncodeSet set, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (in_set(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    percent_encode(text, set, out);
    return out;
}

orvex::Result<std::string> parse_special_host(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return orvex::err("unclosed IPv6 address");
        return parse_ipv6(text);
    }
    std::string decoded = percent_decode(text);
    auto ascii = domain_to_ascii(decoded);
    if (!ascii) return ascii;
    if (ascii->empty()) return orvex::err("empty host");
    for (unsigned char c : *ascii)
        if (forbidden_domain_byte(c)) return orvex::err("host has a forbidden character");
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

orvex::Result<std::string> parse_opaque_host(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return orvex::err("unclosed IPv6 address");
        return parse_ipv6(text);
    }
    for (unsigned char c : text)
        if (forbidden_host_byte(c)) return orvex::err("host has a forbidden character");
    return percent_encode(text, EncodeSet::c0_control);
}

}  // namespace fw::url_text
