// Absolute addresses, parsed the way the web engine parses them (the WHATWG URL standard), so
// that a host or an origin compared in the shell is the one the page actually has.
//
// For the special schemes (http, https, ws, wss, ftp, file) the results are WHATWG's: lower-case
// scheme and host, internationalised hosts in their ASCII form, IPv4 and IPv6 hosts normalised,
// the default port dropped, dot segments removed, an empty path as "/", "\" read as "/",
// and the component bytes percent-encoded by the standard's sets. Other schemes ("about:",
// "data:", the framework's own asset scheme) are split by GLib's GUri and kept close to their
// text; only their host, when there is one, matters to the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

class Url {
public:
    // Lower case, without the ":".
    const std::string& scheme() const { return scheme_; }
    // Percent-encoded; empty when the address names none.
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // The serialised host ("[::1]" for IPv6), or none (as in "about:blank", "data:...").
    const std::optional<std::string>& host() const { return host_; }
    // None when the address names no port or names the scheme's default port.
    std::optional<std::uint16_t> port() const { return port_; }
    // The serialised path: "/" at least for the special schemes.
    const std::string& path() const { return path_; }
    // Without the "?" / "#"; none when absent, "" when present and empty.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool special() const;
    // The normalised address text.
    std::string serialize() const;

private:
    friend orvex::Result<Url> parse_url(std::string_view text);

    std::string scheme_, username_, password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_, fragment_;
};

// Parses an absolute address (there is no base address); an error for text that is not one.
orvex::Result<Url> parse_url(std::string_view text);

// The host text of a parsed address, or none.
std::optional<std::string> url_host(const Url& url);

bool is_special_scheme(std::string_view scheme);
// 80, 443, 21 for the special schemes that have one; none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace fw
