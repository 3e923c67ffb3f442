// Glob patterns for window and webview labels. A pattern matches a whole label, letter case
// significant: "*" matches any run of characters (the empty run included), "?" exactly one
// character, "[abc]", "[a-z]" one character of a class and "[!abc]" one character outside it.
// Every other character, "/" and "\" included, stands for itself; a literal "*", "?" or "["
// is written as a one-character class ("[*]"). Characters are UTF-8 code points.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

class Glob {
public:
    // An error for a class that is never closed.
    static orvex::Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view label) const;
    const std::string& text() const;

private:
    struct Compiled;
    explicit Glob(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    // Copies share the compiled form, which never changes.
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace fw
