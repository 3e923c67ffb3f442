// Where the platform is reached. The shipped program always uses the built-in origin; the
// testing build (ORVEX_TESTING) may be pointed at a local fake platform through two environment
// variables that the shipped program never reads.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "orvex/build_config.hpp"

namespace orvex {

inline std::string platform_origin() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_PLATFORM_ORIGIN"); v && *v) return v;
#endif
    return std::string(build::platform_origin);
}

// One extra certificate authority that TLS clients trust besides the system's.
inline std::optional<std::string> extra_ca_file() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_CA_FILE"); v && *v) return std::string(v);
#endif
    return std::nullopt;
}

}  // namespace orvex
