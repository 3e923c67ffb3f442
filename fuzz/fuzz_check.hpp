// What the fuzz targets share: a check that holds in every build (the fuzz build defines NDEBUG,
// which would silence assert) and ends the run as a crash that libFuzzer keeps an input for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : ::orvex::fuzz::check_failed(#cond, __FILE__, __LINE__))

namespace orvex::fuzz {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// ASCII letters in upper case, every other byte as it is: the inputs' other spellings.
inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace orvex::fuzz
