// Reading the process environment as text.
#pragma once

#include <optional>
#include <string>

namespace orvex {

// The value of the variable `name`, or nothing when it is unset or its bytes are not valid
// UTF-8: the locale rules treat such a value as if it were not there at all.
std::optional<std::string> read_env_var(const char* name);

}  // namespace orvex
