// Text rules shared by the URL parser and the URL-pattern compiler: the percent-encode sets and
// the host parser. Internal to the framework's base library.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace fw::url_text {

// Which bytes a URL component writes as %XX (WHATWG percent-encode sets).
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Appends `text` to `out`, each byte of `set` as %XX with upper-case hex; "%" itself is kept.
void percent_encode(std::string_view text, EncodeSet set, std::string& out);
std::string percent_encode(std::string_view text, EncodeSet set);

// The host of an address with a special scheme (http, https, ws, wss, ftp, file), in its
// serialised form: an IPv6 address in brackets and compressed, an IPv4 address in dotted
// decimal, otherwise a lower-case ASCII domain (internationalised names in their ASCII form).
orvex::Result<std::string> parse_special_host(std::string_view text);

// The host of an address with any other scheme: an IPv6 address, or the text as it is with
// control bytes escaped. Letter case is kept.
orvex::Result<std::string> parse_opaque_host(std::string_view text);

}  // namespace fw::url_text
