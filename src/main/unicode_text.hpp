// Full case mapping over UTF-8 text, backed by ICU: the one text rule that needs Unicode's
// data tables. Validity, white space and trimming are in the text module (common/text.hpp).
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// Full Unicode lower-casing with the root locale's rules (no Turkish or Lithuanian tailoring),
// so one character may become several. `text` must be valid UTF-8; otherwise it is returned
// unchanged.
std::string to_lower_full(std::string_view text);

}  // namespace orvex
