// The page's boot language: any values of the locale variables (see locale_env.hpp).
#include <string>

#include "fuzz_check.hpp"
#include "locale_env.hpp"
#include "page_script.hpp"
#include "text.hpp"
#include "unicode_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto env = orvex::fuzz::set_locale_env(orvex::fuzz::as_text(data, size));
    const std::string lang = orvex::boot_language();

    FUZZ_CHECK(lang.empty() || lang.size() == 2);
    // LANGUAGE is never read.
    if (!lang.empty()) FUZZ_CHECK(env.set[0] || env.set[1] || env.set[2]);
    FUZZ_CHECK(orvex::text::is_valid_utf8(lang));

    // The Unicode helpers beneath the locale rules, on the same values.
    for (int i = 0; i < 4; ++i) {
        if (!env.set[i]) continue;
        const std::string& value = env.value[i];
        const std::string_view trimmed = orvex::text::trim_white_space(value);
        FUZZ_CHECK(value.find(trimmed) != std::string::npos);
        FUZZ_CHECK(orvex::text::trim_white_space(trimmed) == trimmed);
        const std::string lower = orvex::to_lower_full(value);
        FUZZ_CHECK(orvex::text::is_valid_utf8(lower) == orvex::text::is_valid_utf8(value));
        if (!orvex::text::is_valid_utf8(value)) FUZZ_CHECK(lower == value);
    }
    return 0;
}
