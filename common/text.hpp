// UTF-8 text for every part of the desktop programs: reading characters, checking well-formed
// text, Unicode white space and trimming, and turning arbitrary bytes (a file path, say) into
// text for the page. No ICU here: only full case mapping needs it (src/main/unicode_text.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::text {

// The character that starts at text[pos], advancing pos past it. A byte that does not start a
// well-formed sequence yields kInvalid and advances pos past the longest prefix of a sequence
// that could still have been well-formed (at least one byte).
constexpr char32_t kInvalid = 0xFFFFFFFF;
char32_t next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of one scalar value.
void append(std::string& out, char32_t c);

// bytes with every ill-formed part replaced by U+FFFD (one per maximal ill-formed subpart).
std::string lossy(std::string_view bytes);

// Whether a NUL counts as a character of the text. Stored secrets may hold one; a D-Bus string
// (a secret's attribute) cannot, since the NUL would cut it short.
enum class Nul { allowed, refused };

// True when text is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text, Nul nul = Nul::allowed);

// Unicode's White_Space property (stable since Unicode 6: the same set the other desktop
// programs and ICU use).
bool is_white_space(char32_t c);

// How trimming reads the bytes at either end. strict: only well-formed characters count.
// overlong_too: an overlong form counts as the character its bits spell, the way the sign-on
// address's return target has always been trimmed ("\xC0\xA0" is a space there).
enum class Forms { strict, overlong_too };

// text without the characters of the White_Space property at either end. Inner white space
// stays; bytes that are not (with Forms::strict: well-formed) UTF-8 are never removed.
std::string_view trim_white_space(std::string_view text, Forms forms = Forms::strict);

// True when every character of text is white space (also when text is empty); a byte that is
// not well-formed UTF-8 is not white space.
bool is_blank(std::string_view text);

}  // namespace orvex::text
