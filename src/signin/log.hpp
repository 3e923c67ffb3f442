// Sign-in diagnostics: one line on standard error, "[orvex-signin] " and the message. Callers
// never pass a token, ticket or secret.
#pragma once

#include <string_view>

namespace orvex {

void signin_log(std::string_view message);

}  // namespace orvex
