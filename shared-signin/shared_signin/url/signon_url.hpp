// The two sign-on addresses: the session address that the window loads first, and the
// same-origin path it carries as its return target.
#pragma once

#include <string>
#include <string_view>

namespace orvex::signin {

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string pct_encode(std::string_view text);
// The path, query and fragment of an address, text only, always starting with exactly one "/".
std::string next_path(std::string_view address);
// origin + "/api/sso/session?ticket=" + pct(ticket) + "&next=" + pct(next)
std::string session_url(std::string_view origin, std::string_view ticket, std::string_view next);

}  // namespace orvex::signin
