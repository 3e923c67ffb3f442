// The shell's name as the user sees it (the title of the window "main"): the Persian-script
// form when the user's messages language is Persian, the Latin form otherwise. Chosen once at
// start-up from the locale variables; independent of the page's boot language.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// "سرویل": five Arabic-script letters, ten bytes of UTF-8.
inline constexpr std::string_view kDisplayNamePersian = "\xd8\xb3\xd8\xb1\xd9\x88\xdb\x8c\xd9\x84";
inline constexpr std::string_view kDisplayNameLatin = "Sorvil";

// Reads LC_ALL, LC_MESSAGES, LANG and LANGUAGE from the environment and nothing else.
std::string display_name_for_locale();

// True when the first subtag of `value` (after trimming white space) is one of the Persian
// language codes "fa", "fas", "per", "pes", "prs", ignoring ASCII letter case.
bool is_persian_locale(std::string_view value);

}  // namespace orvex
