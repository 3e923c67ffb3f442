/*
 * Parses absolute addresses into a Url of normalised, percent-encoded parts and joins such parts
 * back into text. parse_url cleans the input and reads the scheme, then takes one of two routes:
 * special schemes are split by hand, others by GLib. Both routes use the same helpers for paths
 * and encoding and leave host parsing to url_text. A failing step returns an error instead of a
 * partly filled Url. serialize adds separators but does no encoding, so it relies on the parts
 * being stored encoded.
 */
#include "base/url.hpp"

#include <glib.h>

#include <vector>

#include "base/url_text.hpp"
#include "glib_ref.hpp"

namespace fw {
namespace {

using url_text::EncodeSet;
using url_text::percent_encode;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Leading and trailing C0 controls and spaces go, and so does every tab and line break
// inside, as a browser's address parser drops them.
std::string clean_input(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool ieq(std::string_view a, std::string_view b) {
    // Sizes are compared first because the comparison reads a.size() characters from both. The
    // GLib function ignores the locale.
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}
bool single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
// Dots written as "%2e" count as dots, so "/a/%2E%2e/b" folds just like "/a/../b".
bool double_dot(std::string_view s) {
    return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

// A hierarchical path ("/a/./b/../c") as its normalised segments, serialised. `text` is empty
// or begins with "/". With `special`, an empty path is "/".
std::string normalize_path(std::string_view text, bool special) {
    std::vector<std::string> segments;
    if (text.empty() && !special) return "";
    // Drops the root slash, which the output loop puts back. An empty special path goes through
    // the loop once as one empty segment and comes out as "/".
    if (!text.empty()) text.remove_prefix(1);
    for (;;) {
        size_t slash = text.find('/');
        bool last = slash == std::string_view::npos;
        std::string_view segment = text.substr(0, slash);
        if (double_dot(segment)) {
            // With nothing left to remove, ".." has no effect, so a path cannot climb above its
            // root.
            if (!segments.empty()) segments.pop_back();
            // The empty segment keeps the trailing slash when the path ends in a dot segment:
            // "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, EncodeSet::path));
        }
        if (last) break;
        text.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto& s : segments) out += '/' + s;
    return out;
}

// "?query#fragment" (either part may be absent) into the two components.
void split_query_fragment(std::string_view rest, bool special, std::optional<std::string>& query,
                          std::optional<std::string>& fragment) {
    // The fragment is cut off first because it may contain a "?": "#a?b" has a fragment and no
    // query.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        fragment = percent_encode(rest.substr(hash + 1), EncodeSet::fragment);
        rest = rest.substr(0, hash);
    }
    // A lone "?" sets an empty query, which is not the same as none: serialize writes the "?"
    // again.
    if (!rest.empty() && rest.front() == '?')
        query =
            percent_encode(rest.substr(1), special ? EncodeSet::special_query : EncodeSet::query);
}

orvex::Result<std::optional<std::uint16_t>> parse_port(std::string_view text,
                                                       std::string_view scheme) {
    if (text.empty()) return std::optional<std::uint16_t>{};
    unsigned long value = 0;
    for (char c : text) {
        if (!ascii_digit(c)) return orvex::err("port is not a number");
        value = value * 10 + (c - '0');
        // Checking after each digit also keeps value from overflowing, however long the text;
        // leading zeros do no harm.
        if (value > 65535) return orvex::err("port out of range");
    }
    auto port = static_cast<std::uint16_t>(value);
    if (default_port(scheme) == port) return std::optional<std::uint16_t>{};
    return std::optional<std::uint16_t>{port};
}

}  // namespace

// The comparison is exact, so the scheme must already be in lower case.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme_); }

std::string Url::serialize() const {
    std::string out = scheme_ + ':';
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ':' + password_;
            out += '@';
        }
        out += *host_;
        if (port_) out += ':' + std::to_string(*port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        out += "/.";  // keeps "//x" from reading as an authority
    }
    out += path_;
    if (query_) out += '?' + *query_;
    if (fragment_) out += '#' + *fragment_;
    return out;
}

orvex::Result<Url> parse_url(std::string_view raw) {
    std::string text = clean_input(raw);
    // The first colon ends the scheme; later ones belong to the port, user part or path.
    size_t colon = text.find(':');
    if (text.empty() || !ascii_alpha(text[0]) || colon == std::string::npos)
        return orvex::err("not an absolute address");
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return orvex::err("not an absolute address");
    }
    Url url;
    url.scheme_ = text.substr(0, colon);
    // Must come before special() and default_port(), which know lower-case names.
    for (char& c : url.scheme_) c = g_ascii_tolower(c);
    // A view into `text`, which therefore has to stay alive and unchanged during the split.
    std::string_view rest = std::string_view(text).substr(colon + 1);

    if (url.special()) {
        // GUri follows RFC 3986, which differs from what browsers do for these schemes ("\" as
        // "/", any number of slashes before the host, the last "@" ending the user part), so
        // the authority is split here as the web engine splits it.
        size_t end = rest.find_first_of("?#");
        // A copy of the part before the query and fragment, so turning "\" into "/" leaves those
        // two as written.
        std::string before(rest.substr(0, end));
        std::string_view after = end == std::string_view::npos ? "" : rest.substr(end);
        for (char& c : before)
            if (c == '\\') c = '/';
        std::string_view hier = before;
        bool file = url.scheme_ == "file";
        bool has_authority = true;
        if (file) {
            has_authority = hier.size() >= 2 && hier[0] == '/' && hier[1] == '/';
            if (has_authority) hier.remove_prefix(2);
        } else {
            while (!hier.empty() && hier.front() == '/') hier.remove_prefix(1);
        }
        std::string_view path;
        if (has_authority) {
            size_t slash = hier.find('/');
            std::string_view authority = hier.substr(0, slash);
            path = slash == std::string_view::npos ? "" : hier.substr(slash);
            if (file) {
                url.host_ = "";
                if (!authority.empty()) {
                    auto host = url_text::parse_special_host(authority);
                    if (!host) return orvex::Err{"bad host: " + host.error()};
                    if (*host != "localhost") url.host_ = *host;
                }
            } else {
                // The last "@" ends the user part: "a@b@host" has the user "a@b" and the host
                // "host".
                size_t at = authority.rfind('@');
                if (at != std::string_view::npos) {
                    std::string_view userinfo = authority.substr(0, at);
                    authority.remove_prefix(at + 1);
                    // The first colon splits user from password, so "u:p:q" gives the password
                    // "p:q".
                    size_t sep = userinfo.find(':');
                    url.username_ = percent_encode(userinfo.substr(0, sep), EncodeSet::userinfo);
                    if (sep != std::string_view::npos)
                        url.password_ =
                            percent_encode(userinfo.substr(sep + 1), EncodeSet::userinfo);
                }
                size_t port_sep = std::string_view::npos;
                // Colons inside brackets belong to an IPv6 address, so the port is looked for
                // after the "]": in "[::1]:8080" the separator is at index 5.
                if (!authority.empty() && authority.front() == '[') {
                    size_t close = authority.find(']');
                    if (close != std::string_view::npos && close + 1 < authority.size()) {
                        if (authority[close + 1] != ':') return orvex::err("bad host");
                        port_sep = close + 1;
                    }
                } else {
                    port_sep = authority.find(':');
                }
                // With no separator, port_sep is npos and the whole authority is the host.
                std::string_view host_text = authority.substr(0, port_sep);
                if (host_text.empty()) return orvex::err("address has no host");
                auto host = url_text::parse_special_host(host_text);
                if (!host) return orvex::Err{"bad host: " + host.error()};
                url.host_ = std::move(*host);
                if (port_sep != std::string_view::npos) {
                    auto port = parse_port(authority.substr(port_sep + 1), url.scheme_);
                    if (!port) return orvex::Err{port.error()};
                    url.port_ = *port;
                }
            }
        } else {
            url.host_ = "";
            path = hier;
        }
        // A path without a leading slash can come from a file address such as "file:a", which
        // becomes "/a". The string is named because normalize_path takes a view of it.
        std::string rooted =
            !path.empty() && path.front() == '/' ? std::string(path) : '/' + std::string(path);
        url.path_ = normalize_path(path.empty() ? std::string_view() : rooted, true);
        split_query_fragment(after, true, url.query_, url.fragment_);
        return url;
    }

    // Any other scheme: GUri splits it; its host is opaque (case kept, never a DNS name).
    orvex::GStr user, password, host, path, query, fragment;
    // Stays -1 when the address gives no port.
    int port = -1;
    orvex::GErr error;
    // ENCODED leaves percent escapes undecoded, so an escaped delimiter is not mistaken for a real
    // one; HAS_PASSWORD makes GLib split the user part at its colon.
    auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD |
                                        G_URI_FLAGS_NON_DNS);
    bool split = g_uri_split_with_user(text.c_str(), flags, nullptr, user.out(), password.out(),
                                       nullptr, host.out(), &port, path.out(), query.out(),
                                       fragment.out(), error.out());
    if (!split) return orvex::Err{error.message("not an absolute address")};
    if (host) {
        std::string host_text = host.get();
        // GLib returns an IPv6 host without its brackets; a colon in the host shows that they have
        // to be put back before parsing.
        if (host_text.find(':') != std::string::npos) host_text = '[' + host_text + ']';
        auto parsed = url_text::parse_opaque_host(host_text);
        if (!parsed) return orvex::Err{"bad host: " + parsed.error()};
        url.host_ = std::move(*parsed);
        if (user) url.username_ = percent_encode(user.get(), EncodeSet::userinfo);
        if (password) url.password_ = percent_encode(password.get(), EncodeSet::userinfo);
        if (port >= 0) url.port_ = static_cast<std::uint16_t>(port);
    }
    std::string_view path_text = path ? path.get() : "";
    // After a host the path is empty or starts with "/", as normalize_path requires. With no host,
    // a leading "/" still makes it hierarchical; "mailto:x" is opaque.
    if (host || (!path_text.empty() && path_text.front() == '/')) {
        url.path_ = normalize_path(path_text, false);
    } else {
        // An opaque path has no segments, so dots in it are not folded; the flag also keeps
        // serialize from adding "/.".
        url.opaque_path_ = true;
        url.path_ = percent_encode(path_text, EncodeSet::c0_control);
    }
    // A null pointer means the part was absent, so an empty query or fragment is still stored.
    if (query) url.query_ = percent_encode(query.get(), EncodeSet::query);
    if (fragment) url.fragment_ = percent_encode(fragment.get(), EncodeSet::fragment);
    return url;
}

std::optional<std::string> url_host(const Url& url) { return url.host(); }

}  // namespace fw
