// Who the shell is: the identity and package information compiled into the program.
#pragma once

#include <string>
#include <string_view>

#include "base/semver.hpp"
#include "result.hpp"

namespace orvex {

inline constexpr std::string_view product_name = "Orvex-zuzave";
// The package version; the panel address carries a build tag of its own.
inline constexpr std::string_view version_text = "1.2.0";
inline constexpr std::string_view app_identifier = "io.orvex.desktop.zuzave";

struct PackageInfo {
    std::string name;
    fw::Version version;
    std::string authors;
    std::string description;
    std::string code_name;  // the product name in lower case with "_" for "-"
};

// `version_text` parsed as a semantic version; an error only if the text were not one.
Result<fw::Version> package_version();

Result<PackageInfo> package_info();

}  // namespace orvex
