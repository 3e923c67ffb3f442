#include "app_identity.hpp"

namespace orvex {

Result<fw::Version> package_version() {
    auto version = fw::parse_version(version_text);
    if (!version)
        return err("package version \"" + std::string(version_text) + "\": " + version.error());
    return version;
}

Result<PackageInfo> package_info() {
    auto version = package_version();
    if (!version) return Err{version.error()};
    std::string code_name(product_name);
    for (char& c : code_name) {
        if (c == '-') c = '_';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return PackageInfo{std::string(product_name), std::move(*version), "Orvex",
                       "Orvex desktop standalone \u2014 zuzave", std::move(code_name)};
}

}  // namespace orvex
