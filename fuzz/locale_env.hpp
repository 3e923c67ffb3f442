// The locale variables of the process, set from a fuzz input. The input is up to four fields
// separated by NUL bytes (a value cannot hold one), for LC_ALL, LC_MESSAGES, LANG and
// LANGUAGE in that order. A field that starts with "=" sets the variable to the rest of it;
// any other field, and a field the input does not reach, leaves the variable unset.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace orvex::fuzz {

inline constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

// The values as set, for the checks; none for an unset variable.
struct LocaleEnv {
    bool set[4] = {};
    std::string value[4];
};

inline LocaleEnv set_locale_env(std::string_view input) {
    // putenv keeps these buffers in the environment; setenv would keep a copy of every value
    // it was ever given, and a long run gives it millions.
    static std::string entries[4];
    LocaleEnv env;
    for (int i = 0; i < 4; ++i) {
        const auto end = input.find('\0');
        const std::string_view field = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        // Out of the environment before its buffer changes.
        unsetenv(kLocaleVariables[i]);
        if (field.empty() || field.front() != '=') continue;
        env.set[i] = true;
        env.value[i] = std::string(field.substr(1));
        entries[i] = std::string(kLocaleVariables[i]) + "=" + env.value[i];
        putenv(entries[i].data());
    }
    return env;
}

}  // namespace orvex::fuzz
