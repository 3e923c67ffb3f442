// Semantic versions ("1.2.0", "2.0.0-rc.1+build.5"), as package versions are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace fw {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
    std::vector<std::string> build;        // the dot-separated identifiers after "+"

    std::string to_string() const;
    bool operator==(const Version&) const = default;
};

// Three dot-separated numbers without leading zeros, then optionally "-" and pre-release
// identifiers, then optionally "+" and build identifiers; nothing else (no "v", no spaces).
orvex::Result<Version> parse_version(std::string_view text);

}  // namespace fw
