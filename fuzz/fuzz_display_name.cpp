// The display-name rule: any values of the locale variables (see locale_env.hpp).
#include <string>

#include "display_name.hpp"
#include "fuzz_check.hpp"
#include "locale_env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto env = orvex::fuzz::set_locale_env(orvex::fuzz::as_text(data, size));
    const std::string name = orvex::display_name_for_locale();

    FUZZ_CHECK(name == orvex::kDisplayNameLatin || name == orvex::kDisplayNamePersian);
    // LANGUAGE only counts beside a locale.
    if (name == orvex::kDisplayNamePersian) FUZZ_CHECK(env.set[0] || env.set[1] || env.set[2]);

    for (int i = 0; i < 4; ++i) {
        if (!env.set[i]) continue;
        const std::string& value = env.value[i];
        const bool persian = orvex::is_persian_locale(value);
        // White space at either end and the case of ASCII letters never change the answer.
        FUZZ_CHECK(orvex::is_persian_locale(" \t" + value + "\xe3\x80\x80\n") == persian);
        FUZZ_CHECK(orvex::is_persian_locale(orvex::fuzz::ascii_upper(value)) == persian);
    }
    return 0;
}
