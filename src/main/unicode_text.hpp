// Small Unicode helpers over UTF-8 text, backed by ICU: validity, white-space trimming and
// full lower-casing. Locale values and page-script texts are UTF-8; these keep every caller
// from decoding by hand.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without the characters of the Unicode White_Space property at either end. Inner white
// space stays. Bytes that are not valid UTF-8 are never removed.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing with the root locale's rules (no Turkish or Lithuanian tailoring),
// so one character may become several. `text` must be valid UTF-8; otherwise it is returned
// unchanged.
std::string to_lower_full(std::string_view text);

}  // namespace orvex
