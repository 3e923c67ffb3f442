/*
 * Decodes and encodes UTF-8 one character at a time, and builds the replacing, validating and
 * trimming helpers on that. The strict decoder next() feeds lossy, is_valid_utf8 and is_blank,
 * while trimming chooses between it and a permissive decoder through next_as. Both decoders need
 * pos to be below the size of the text, which the loops here test before each call. Both move pos
 * forward by at least one byte, even on bad input, which is what makes those loops end.
 */
#include "text.hpp"

namespace orvex::text {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The lead and continuation bytes' bits as a character, whatever the value (overlong forms,
// surrogates and values past U+10FFFF included); a byte that does not start such a sequence
// yields kInvalid and advances pos by one.
char32_t next_overlong_too(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // A sequence cut off by the end of the text counts as invalid too. Testing it here keeps the
    // loop below from reading past the end.
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return kInvalid;
    }
    // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E0 80 A0 thus comes out as 0x20, a three-byte space that next() refuses.
    char32_t value = length == 1 ? lead : (lead & (0x7F >> length));
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        if (!is_continuation(b)) {
            ++pos;
            return kInvalid;
        }
        value = (value << 6) | (b & 0x3F);
    }
    pos += length;
    return value;
}

char32_t next_as(Forms forms, std::string_view text, std::size_t& pos) {
    return forms == Forms::strict ? next(text, pos) : next_overlong_too(text, pos);
}

}  // namespace

char32_t next(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t value = 0;
    // The range the second byte must fall in rules out overlong forms, surrogates and values
    // above U+10FFFF at the earliest byte, as the Unicode standard's table does.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could start only overlong forms, and F5 and up only values past U+10FFFF, so they
    // fall through to the last branch with the stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        // Without this bound ED A0 80 would decode to 0xD800, the first surrogate.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return kInvalid;
    }
    std::size_t i = pos + 1;
    for (int k = 1; k < length; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return kInvalid;
        }
        const unsigned char b = byte(i);
        const bool fits = k == 1 ? (b >= low && b <= high) : is_continuation(b);
        if (!fits) {
            // pos stops on the byte that did not fit, not after it, because that byte may start a
            // character of its own. In E2 82 41 the first two bytes give one kInvalid and the next
            // call reads 41 as "A".
            pos = i;
            return kInvalid;
        }
        value = (value << 6) | (b & 0x3F);
    }
    pos = i;
    return value;
}

// The caller must filter out kInvalid first, as lossy does, since the last branch takes every
// larger value. U+20AC takes the third branch and becomes E2 82 AC.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string lossy(std::string_view bytes) {
    std::string out;
    // A starting size, not a limit: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        const char32_t c = next(bytes, pos);
        if (c == kInvalid) {
            append(out, 0xFFFD);
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text, Nul nul) {
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next(text, pos);
        if (c == kInvalid || (c == 0 && nul == Nul::refused)) return false;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text, Forms forms) {
    while (!text.empty()) {
        std::size_t end = 0;
        if (!is_white_space(next_as(forms, text, end))) break;
        text.remove_prefix(end);
    }
    while (!text.empty()) {
        // The last character starts at most three bytes before the end.
        std::size_t start = text.size() - 1;
        // Steps back over continuation bytes to a possible lead. For E3 80 80 (U+3000) start moves
        // from the last 80 to E3.
        while (start > 0 && text.size() - start < 4 &&
               is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        std::size_t end = start;
        const char32_t c = next_as(forms, text, end);
        // The character must reach exactly to the end. In 20 80 the walk back lands on the space,
        // but decoding it ends before the stray 80, so nothing is removed.
        if (end != text.size() || !is_white_space(c)) break;
        text.remove_suffix(end - start);
    }
    return text;
}

bool is_blank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!is_white_space(next(text, pos))) return false;
    }
    return true;
}

}  // namespace orvex::text
