#include "env_var.hpp"

#include <cstdlib>

#include "text.hpp"

namespace orvex {

std::optional<std::string> read_env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace orvex
