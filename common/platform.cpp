// The one translation unit that reads the testing definition (see platform.hpp).
#include "platform.hpp"

#include <cstdlib>

#include "orvex/build_config.hpp"

namespace orvex {

// Answers where the platform lives and which certificate files to trust. With ORVEX_TESTING
// defined, a set and non-empty environment variable replaces the built-in answer; an empty one
// counts as unset. The host is always cut out of the origin string, and the testing address,
// domain and port follow from it too, so one override moves them together. Nothing is cached: each
// call works its answer out again.
std::string platform_origin() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_PLATFORM_ORIGIN"); v && *v) return v;
#endif
    return std::string(build::platform_origin);
}

std::string panel_host() {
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

std::string panel_address() {
    std::string address(build::panel_address);
#ifdef ORVEX_TESTING
    // Relies on the built-in address starting with the built-in origin, whose length is cut off to
    // leave path and query.
    address = platform_origin() + address.substr(build::platform_origin.size());
#endif
    return address;
}

std::string platform_domain() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_PLATFORM_ORIGIN"); v && *v) return panel_host();
#endif
    return std::string(build::platform_domain);
}

std::vector<std::string> platform_page_origins() {
    std::string port;
#ifdef ORVEX_TESTING
    const std::string origin = platform_origin();
    const std::string host = panel_host();
    if (auto at = origin.find(host); at != std::string::npos) {
        port = origin.substr(at + host.size());
        if (auto end = port.find_first_of("/?#"); end != std::string::npos) port.erase(end);
    }
#endif
    std::vector<std::string> origins{platform_origin(),
                                     "https://" + std::string(build::second_host)};
    // An address literal has no sub-domains.
    const std::string domain = platform_domain();
    const bool literal = domain.empty() || domain.front() == '[' ||
                         domain.find_first_not_of("0123456789.") == std::string::npos;
    if (!literal) origins.push_back("https://*." + domain + port);
    return origins;
}

std::optional<std::string> extra_ca_file() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_CA_FILE"); v && *v) return std::string(v);
#endif
    return std::nullopt;
}

std::optional<std::string> signon_ca_file() {
#ifdef ORVEX_TESTING
    if (const char* v = std::getenv("ORVEX_TEST_SIGNON_CA_FILE"); v && *v) return std::string(v);
#endif
    return extra_ca_file();
}

}  // namespace orvex
