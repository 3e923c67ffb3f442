#include "unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace orvex {

namespace {

const uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

bool is_valid_utf8(std::string_view text) {
    if (text.size() > INT32_MAX) return false;
    const auto* s = bytes(text);
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    if (text.size() > INT32_MAX) return text;
    const auto* s = bytes(text);
    int32_t begin = 0;
    int32_t end = static_cast<int32_t>(text.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        if (!is_white_space(c)) break;
        begin = next;
    }
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (!is_white_space(c)) break;
        end = prev;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string to_lower_full(std::string_view text) {
    if (text.empty() || text.size() > INT32_MAX / 4) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // Strict conversion: ill-formed input is reported, never silently replaced.
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
    std::vector<UChar> utf16(static_cast<size_t>(units));
    status = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status)) return std::string(text);

    // A full mapping can grow the text (U+0130 becomes two characters); retry once at the size
    // ICU asks for.
    std::vector<UChar> lower(utf16.size() + 8);
    status = U_ZERO_ERROR;
    int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                                     units, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<size_t>(lower_len));
        status = U_ZERO_ERROR;
        lower_len = u_strToLower(lower.data(), lower_len, utf16.data(), units, "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);

    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
    std::string out(static_cast<size_t>(out_len), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), out_len, nullptr, lower.data(), lower_len, &status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

}  // namespace orvex
