#include "display_name.hpp"

#include <array>
#include <optional>

#include "env_var.hpp"
#include "text.hpp"

namespace orvex {

namespace {

// The locale that governs messages: the first of LC_ALL, LC_MESSAGES and LANG that holds
// more than white space, trimmed. A blank variable is passed over as if it were unset.
std::optional<std::string> messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = read_env_var(name);
        if (!value) continue;
        auto trimmed = text::trim_white_space(*value);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

// The C locale means "no language chosen"; the names are case-sensitive, as libc treats them.
bool is_c_locale(std::string_view locale) {
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

// The first non-blank entry of LANGUAGE's colon-separated priority list.
std::optional<std::string> first_language_entry() {
    auto value = read_env_var("LANGUAGE");
    if (!value) return std::nullopt;
    std::string_view rest = text::trim_white_space(*value);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        auto entry = text::trim_white_space(rest.substr(0, colon));
        if (!entry.empty()) return std::string(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::string name_for(bool persian) {
    return std::string(persian ? kDisplayNamePersian : kDisplayNameLatin);
}

}  // namespace

bool is_persian_locale(std::string_view value) {
    const std::string_view trimmed = text::trim_white_space(value);
    const std::string_view prefix = trimmed.substr(0, trimmed.find_first_of("-.@_"));
    if (prefix.empty()) return false;
    std::string lowered(prefix);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::string_view, 5> kPersianCodes = {"fa", "fas", "per", "pes",
                                                                      "prs"};
    for (auto code : kPersianCodes) {
        if (lowered == code) return true;
    }
    return false;
}

std::string display_name_for_locale() {
    const auto locale = messages_locale();
    if (!locale || is_c_locale(*locale)) return name_for(false);
    // LANGUAGE is GNU gettext's priority list; it only counts beside a real locale.
    if (auto entry = first_language_entry()) return name_for(is_persian_locale(*entry));
    return name_for(is_persian_locale(*locale));
}

}  // namespace orvex
