// Where the platform is reached. The shipped program always uses the built-in origin; the
// testing build (ORVEX_TESTING) may be pointed at a local fake platform through two environment
// variables that the shipped program never reads.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "orvex/build_config.hpp"

namespace orvex {

inline std::string platform_origin() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_PLATFORM_ORIGIN"); v && *v) return v;
#endif
    return std::string(build::platform_origin);
}

// The panel's host: the host of the platform origin ("kelo.orvex.ir" as shipped; the fake
// platform's host, without its port, in the testing build).
inline std::string panel_host() {
    std::string host = platform_origin();
    if (auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    if (auto end = host.find_first_of("/?#"); end != std::string::npos) host.erase(end);
    if (host.size() > 0 && host.front() != '[') {
        if (auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    } else if (auto bracket = host.find(']'); bracket != std::string::npos) {
        host.erase(bracket + 1);
    }
    return host;
}

// The panel address: the origin, the panel's path and its query with the build tag.
inline std::string panel_address() {
    std::string address(build::panel_address);
#ifdef ORVEX_TESTING
    address = platform_origin() + address.substr(build::platform_origin.size());
#endif
    return address;
}

// The platform's domain, which the bridge script's origin test accepts with its sub-domains.
// The testing build's platform is one host, so that host is the domain.
inline std::string platform_domain() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_PLATFORM_ORIGIN"); v && *v) return panel_host();
#endif
    return std::string(build::platform_domain);
}

// The origins whose https pages the capability covers, as URL patterns: the panel's host,
// the second host and every sub-domain of the platform's domain. The testing build's fake
// platform listens on a port of its own, which its patterns carry.
inline std::vector<std::string> platform_page_origins() {
    std::string port;
#ifdef ORVEX_TESTING
    const std::string origin = platform_origin();
    const std::string host = panel_host();
    if (auto at = origin.find(host); at != std::string::npos) {
        port = origin.substr(at + host.size());
        if (auto end = port.find_first_of("/?#"); end != std::string::npos) port.erase(end);
    }
#endif
    std::vector<std::string> origins{platform_origin(), "https://" + std::string(build::second_host)};
    // An address literal has no sub-domains.
    const std::string domain = platform_domain();
    const bool literal = domain.empty() || domain.front() == '[' ||
                         domain.find_first_not_of("0123456789.") == std::string::npos;
    if (!literal) origins.push_back("https://*." + domain + port);
    return origins;
}

// One extra certificate authority that TLS clients trust besides the system's.
inline std::optional<std::string> extra_ca_file() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_CA_FILE"); v && *v) return std::string(v);
#endif
    return std::nullopt;
}

}  // namespace orvex
