// Reading UTF-8 text one character at a time, and turning arbitrary bytes (a file path, say)
// into text for the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::utf8 {

// The character that starts at text[pos], advancing pos past it. A byte that does not start a
// well-formed sequence yields kInvalid and advances pos past the longest prefix of a sequence
// that could still have been well-formed (at least one byte).
constexpr char32_t kInvalid = 0xFFFFFFFF;
char32_t next(std::string_view text, std::size_t& pos);

// bytes with every ill-formed part replaced by U+FFFD (one per maximal ill-formed subpart).
std::string lossy(std::string_view bytes);

// Appends the UTF-8 form of one scalar value.
void append(std::string& out, char32_t c);

}  // namespace orvex::utf8
