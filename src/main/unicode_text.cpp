#include "unicode_text.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

namespace orvex {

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
