// The URL Pattern standard's tokenizer, shared by the constructor-string parser and the
// component compiler. Internal to the framework's base library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace fw::pattern_tokens {

enum class Type {
    open,            // "{"
    close,           // "}"
    regexp,          // "(...)"
    name,            // ":name"
    character,       // any other code point
    escaped,         // "\" and the code point after it
    other_modifier,  // "?" or "+"
    asterisk,        // "*"
    end,
    invalid,  // only under the lenient policy
};

struct Token {
    Type type;
    size_t index;       // byte offset of the token in the input
    std::string value;  // its text: the escaped code point alone for `escaped`
};

// Strict: a malformed name, regexp or trailing "\" is an error. Lenient: it becomes an
// `invalid` token, as the constructor-string parser wants.
orvex::Result<std::vector<Token>> tokenize(std::string_view input, bool lenient);

}  // namespace fw::pattern_tokens
